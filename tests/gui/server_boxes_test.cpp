// Server dialogs through the protocol to the window side: a batch of
// "!information" lines opens at most the limit of message boxes at once, the
// rest wait as events (a repeated one once) and open their box when
// accepted; closing a box opens no other by itself.
#include "event_fixture.h"

#include "app/tovani_events.h"
#include "app/tovani_gui_hooks.h"
#include "app/tovani_server_boxes.h"
#include "model/tovani_limits.h"
#include "model/tovani_line_codec.h"
#include "model/tovani_payload.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

namespace gui_test {
namespace {

using connections_test::SeamConnection;

QList<QMessageBox*> serverBoxes()
{
    QList<QMessageBox*> out;
    for (QWidget* each : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(each); box && box->isVisible())
            out << box;
    }
    return out;
}

QList<KvoTovani::EventServerDialog*> waitingDialogs()
{
    QList<KvoTovani::EventServerDialog*> out;
    for (const QPointer<KvoTovani::Event>& each : KvoTovani::events()->m_unique_event) {
        if (auto* dialog = qobject_cast<KvoTovani::EventServerDialog*>(each.data()))
            out << dialog;
    }
    return out;
}

class ServerBoxes : public EventTest {
protected:
    void SetUp() override
    {
        EventTest::SetUp();
        KvoTovani::installUiHooks(&hooks);
        // Which box shows which text must not depend on how busy the
        // machine is when the texts are measured.
        m_budgetBefore = KvoTovani::setServerBoxBudgetNs(60'000'000'000);
    }
    void TearDown() override
    {
        for (QMessageBox* box : serverBoxes())
            box->close();
        KvoTovani::installUiHooks(nullptr);
        KvoTovani::setServerBoxBudgetNs(m_budgetBefore);
        EventTest::TearDown();
    }

    void feed(const SeamConnection& seam, const QStringList& lines)
    {
        QByteArray payload;
        for (const QString& line : lines)
            payload += KvoTovani::encodeLine(line);
        KvoTovani::Connections* registry = KvoTovani::connections();
        const int id = seam.id;
        KvoTovani::processPayload(
            payload, [] { return true; },
            [registry, id](const QString& command, KvoTovani::LineCursor& cursor, KvoTovani::LineCursor end) {
                return registry->handle_protocol(id, registry->connection(id), registry->connection_state(id), command,
                                                 cursor, end);
            });
    }

    KvoTovani::GuiHooks hooks;

private:
    qint64 m_budgetBefore = 0;
};

TEST_F(ServerBoxes, PastTheBoxesOpenAtOnceDialogsWaitAsEventsAndOpenWhenAccepted)
{
    SeamConnection& seam = addConnection();
    windowToBack();
    const int limit = KvoTovani::protocolLimits().messageBoxes;
    QStringList lines;
    for (int index = 0; index < 20; ++index)
        lines << QStringLiteral("!information") << QStringLiteral("Notice %1").arg(index);
    lines << QStringLiteral("!information") << QStringLiteral("Notice 19");
    feed(seam, lines);

    ASSERT_TRUE(waitFor([&] { return waitingDialogs().size() == 20 - limit; }));
    // Each box opens once its text is measured.
    ASSERT_TRUE(waitFor([&] { return serverBoxes().size() == limit; }));
    settle();
    EXPECT_EQ(serverBoxes().size(), limit);

    serverBoxes().first()->close();
    settle();
    EXPECT_EQ(serverBoxes().size(), limit - 1);
    EXPECT_EQ(waitingDialogs().size(), 20 - limit);

    KvoTovani::EventServerDialog* waiting = waitingDialogs().first();
    const QString text = waiting->m_text;
    waiting->accept();
    ASSERT_TRUE(waitFor([&] { return serverBoxes().size() == limit; }));
    const auto boxes = serverBoxes();
    EXPECT_TRUE(std::any_of(boxes.cbegin(), boxes.cend(), [&](const QMessageBox* box) { return box->text() == text; }));
}

// A notice that a limit was reached leaves the keyboard where it is: it
// blocks no window and is shown without being activated.
TEST_F(ServerBoxes, ALimitNoticeTakesNeitherTheWindowsNorTheKeyboard)
{
    SeamConnection& seam = addConnection();
    hooks.limitReached(seam.id, QStringLiteral("Too many records."));
    QMessageBox* notice = nullptr;
    ASSERT_TRUE(waitFor([&] {
        const auto boxes = serverBoxes();
        notice = boxes.isEmpty() ? nullptr : boxes.first();
        return notice != nullptr;
    }));
    EXPECT_EQ(notice->windowModality(), Qt::NonModal);
    EXPECT_TRUE(notice->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace gui_test
