// The settings dialog: its section tree and node ids, the page shown, OK,
// adding a connection through "New connection" and removing one.
#include "settings_fixture.h"

#include "app/tovani_settings_connection.h"
#include "app/tovani_settings_new_connection.h"
#include "model/tovani_connection_state.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>

#include <string>
#include <vector>

namespace gui_test {
namespace {

using KvoTovani::Connections;
using KvoTovani::Settings;
using KvoTovani::SettingsPanel;

// Every node in tree order: "id title", children indented.
QStringList nodes(const QTreeWidget& tree)
{
    QStringList out;
    // The iterator takes a non-const tree, hence the cast; the loop only reads. It visits a node
    // before its children, so the list has the order seen on screen with all nodes open.
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(&tree)); *it; ++it) {
        // A node's type() is its id, the same number that keys m_nodes. Node -2 under a connection
        // becomes "  -2 Public information"; the indent tells child from top level and does not
        // grow with depth.
        out << QStringLiteral("%1%2 %3")
                   .arg((*it)->parent() ? QStringLiteral("  ") : QString())
                   .arg((*it)->type())
                   .arg((*it)->text(0));
    }
    return out;
}

// A page that notes when it is applied, and what the connection's
// description was at that moment.
class SpyPanel : public SettingsPanel {
public:
    // The log is borrowed, not owned: it has to exist for as long as accept() may still be called
    // on this page.
    SpyPanel(QString name, std::vector<QString>* log) : m_name(std::move(name)), m_log(log) {}
    // Appending keeps the order of the calls, and a page applied twice would show up twice.
    void accept() override { m_log->push_back(m_name); }

private:
    QString m_name;
    std::vector<QString>* m_log;
};

// Fixes the starting point that the tests' literal node ids rest on: two connections, registered
// before the dialog is built, and no node selected. A third connection here, or another order,
// would shift the ids from -6 on.
class SettingsDialog : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        addConnection(QStringLiteral("one"));
        addConnection(QStringLiteral("two"));
        makeDialog();
    }
};

// Ids count down from -1 in tree order, five for each connection: its own node and four children.
// The second connection therefore starts at -1 - 5 = -6, and the two general pages follow at -11
// and -12.
TEST_F(SettingsDialog, TwoConnectionsGiveTwelveNodesInOrder)
{
    EXPECT_EQ(nodes(*dialog->sectionTree()),
              (QStringList{
                  QStringLiteral("-1 Connection me@one"),
                  QStringLiteral("  -2 Public information"),
                  QStringLiteral("  -3 Schedule"),
                  QStringLiteral("  -4 Remote desktop"),
                  QStringLiteral("  -5 Integration"),
                  QStringLiteral("-6 Connection me@two"),
                  QStringLiteral("  -7 Public information"),
                  QStringLiteral("  -8 Schedule"),
                  QStringLiteral("  -9 Remote desktop"),
                  QStringLiteral("  -10 Integration"),
                  QStringLiteral("-11 Events"),
                  QStringLiteral("-12 Updates"),
              }));
    EXPECT_TRUE(item(-1)->isExpanded());
    EXPECT_TRUE(item(-6)->isExpanded());
    // Nothing is current yet.
    EXPECT_EQ(dialog->currentPage(), nullptr);
    EXPECT_EQ(panel()->title(), QString());
    // With no current node there is no connection that a removal could apply to.
    EXPECT_FALSE(removeButton()->isEnabled());
}

TEST_F(SettingsDialog, TheGroupBoxShowsTheCurrentNode)
{
    struct Step {
        int node;
        const char* title;
        bool removable;
    };
    // The steps switch between general pages and connection pages in both directions. A child such
    // as -8 counts as removable too, because it belongs to a connection. Node -1 has to stay next
    // to last: the checks after the loop look at the page that was left most recently.
    for (const Step& step : {Step{-11, "Events", false}, Step{-8, "Schedule", true},
                             Step{-1, "Connection me@one", true}, Step{-12, "Updates", false}}) {
        SCOPED_TRACE(step.node);
        dialog->sectionTree()->setCurrentItem(item(step.node));
        SettingsPanel* shown = dialog->m_nodes.value(step.node);
        ASSERT_EQ(dialog->currentPage(), shown);
        EXPECT_EQ(shown->parentWidget(), panel());
        // isHidden() reads the page's own flag, whereas isVisible() would also be false while the
        // dialog around it is not on screen.
        EXPECT_FALSE(shown->isHidden());
        EXPECT_EQ(panel()->title(), QString::fromLatin1(step.title));
        EXPECT_EQ(removeButton()->isEnabled(), step.removable);
    }
    // The page shown before is hidden and out of the layout.
    EXPECT_TRUE(dialog->m_nodes.value(-1)->isHidden());
    // The -1 on the right is the layout's "not found" and has nothing to do with node id -1.
    EXPECT_EQ(panel()->layout()->indexOf(dialog->m_nodes.value(-1)), -1);
}

TEST_F(SettingsDialog, SelectConnectionMakesItsNodeCurrentAndIgnoresUnknownIds)
{
    // Takes the connection's id in the registry, not a node id; the second connection's own node
    // is -6.
    dialog->selectConnection(seams[1]->id);
    EXPECT_EQ(dialog->sectionTree()->currentItem(), item(-6));
    // No connection has id 99, so the selection made above must survive the call.
    dialog->selectConnection(99);
    EXPECT_EQ(dialog->sectionTree()->currentItem(), item(-6));
}

struct RemovalCase {
    const char* name;
    QMessageBox::StandardButton answer;
    bool removed;
};

// Adds the table's parameter to the dialog fixture; SetUp() is inherited, so both cases start with
// the same twelve nodes.
class ConnectionRemoval : public SettingsDialog, public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(ConnectionRemoval, AsksOnceAndActsAtOnce)
{
    const RemovalCase& c = GetParam();
    // Copied now, because in the "Yes" case the connection no longer exists when the registry is
    // asked about it.
    const int second = seams[1]->id;
    // Node -8 is a child of -6: the question has to name the connection that owns the selected
    // page, even though its own node is not selected.
    dialog->sectionTree()->setCurrentItem(item(-8));
    QString question;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    int asked = 0;
    // Has to be set up before removeConnection(): the count is checked as soon as that call
    // returns, so the box must be answered while it runs.
    whenOpen<QMessageBox>([&](QMessageBox* box) {
        ++asked;
        question = box->text();
        // Translated into the standard button so that it can be compared after the box is gone,
        // and read before the click that closes it.
        defaultButton = box->standardButton(box->defaultButton());
        box->button(c.answer)->click();
    });
    dialog->removeConnection();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(question, QStringLiteral("Do you really want to remove connection me@two?"));
    // Pressing Enter without reading the question keeps the connection.
    EXPECT_EQ(defaultButton, QMessageBox::No);

    // Cancelling the dialog must not bring a removed connection back: the removal does not wait
    // for OK.
    dialog->reject();
    settle();
    const bool gone = !KvoTovani::connections()->connections().contains(second);
    EXPECT_EQ(gone, c.removed);
    // Covers -6 to -10, the second connection's five nodes. The tree item and the page have to go
    // together or stay together; value() gives a null pointer both for a missing entry and for a
    // deleted page.
    for (int node = -6; node >= -10; --node) {
        EXPECT_EQ(item(node) == nullptr, c.removed) << node;
        EXPECT_EQ(dialog->m_nodes.value(node).isNull(), c.removed) << node;
    }
    EXPECT_NE(item(-1), nullptr);
    EXPECT_TRUE(KvoTovani::connections()->connections().contains(seams[0]->id));
    if (c.removed)
        seams.pop_back();  // the registry already let it go
}

// The names become part of the test names, so they must be unique and consist of letters and
// digits.
const RemovalCase removalCases[] = {
    {"NoChangesNothing", QMessageBox::No, false},
    {"YesRemovesTheFiveNodesAndTheConnection", QMessageBox::Yes, true},
};

INSTANTIATE_TEST_SUITE_P(Table, ConnectionRemoval, ::testing::ValuesIn(removalCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(SettingsDialog, RemovalWithoutAConnectionNodeAsksNothing)
{
    dialog->sectionTree()->setCurrentItem(item(-11));
    int asked = 0;
    // Counts and dismisses a box that should not open, so that a failure shows as a wrong count
    // instead of a test waiting for an answer.
    whenOpen<QMessageBox>([&](QMessageBox* box) {
        ++asked;
        box->reject();
    });
    dialog->removeConnection();
    settle();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(KvoTovani::connections()->connections().size(), 2);
}

TEST_F(SettingsDialog, OkAppliesThePagesNewestFirstThenSavesAndCloses)
{
    std::vector<QString> log;
    // A node with a parent is expected to be placed under it by newNode(); one without has to be
    // added to the tree here, or it would stay outside it.
    auto addSpy = [&](const QString& name, QTreeWidgetItem* parent) {
        QTreeWidgetItem* node = dialog->newNode(new SpyPanel(name, &log), parent);
        if (!parent)
            dialog->sectionTree()->addTopLevelItem(node);
        return node;
    };
    // The dialog starts with twelve nodes, so the next id is -13.
    EXPECT_EQ(addSpy(QStringLiteral("first"), nullptr)->type(), -13);
    EXPECT_EQ(addSpy(QStringLiteral("under connection one"), item(-1))->type(), -14);
    // Uses up id -15, which is why the spy after it gets -16. Its page is removed before OK, so
    // its name must be absent from the log.
    QTreeWidgetItem* dropped = addSpy(QStringLiteral("dropped"), nullptr);
    EXPECT_EQ(addSpy(QStringLiteral("last"), nullptr)->type(), -16);
    dialog->removeNode(dropped);
    settle();

    // The connection page is applied after every spy: its edit reaches the
    // settings saved afterwards.
    auto* connectionPage = page<KvoTovani::ConnectionSettings>(-1);
    ASSERT_NE(connectionPage, nullptr);
    // The blanks around the text check that accepting trims it: "  First desk " is stored as
    // "First desk".
    connectionPage->findChild<QLineEdit*>(QStringLiteral("description"))->setText(QStringLiteral("  First desk "));
    // Shown first, as otherwise the check that OK closes the dialog would pass for one that was
    // never open.
    dialog->show();
    dialog->accept();

    // The order is by id, -16, -14, -13, and not by place in the tree, where the spy under
    // connection one stands before the other two.
    EXPECT_EQ(log,
              (std::vector<QString>{QStringLiteral("last"), QStringLiteral("under connection one"),
                                    QStringLiteral("first")}));
    EXPECT_EQ(seams[0]->connection->description, QStringLiteral("First desk"));
    auto store = KvoTovani::settingsStore();
    // Entries are numbered from 1, so the first connection is found under "Connections/1".
    EXPECT_EQ(store->value(QStringLiteral("Connections/1/description")).toString(), QStringLiteral("First desk"));
    EXPECT_EQ(store->value(QStringLiteral("Connections/size")).toInt(), 2);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(SettingsDialog, OkWithoutAKeyringWritesNoPasswordIntoTheSettingsFile)
{
    auto* connectionPage = page<KvoTovani::ConnectionSettings>(-1);
    ASSERT_NE(connectionPage, nullptr);
    connectionPage->findChild<QLineEdit*>(QStringLiteral("password"))->setText(QStringLiteral("account-pw-1"));
    QWidget* remoteDesktop = dialog->m_nodes.value(-4);
    remoteDesktop->findChild<QCheckBox*>(QStringLiteral("useDomainSettings"))->setChecked(false);
    remoteDesktop->findChild<QLineEdit*>(QStringLiteral("deskPassword"))->setText(QStringLiteral("desk-pw-2"));
    dialog->accept();
    settle();

    // Both passwords did reach the connection in memory, so their absence from the file below
    // cannot come from an edit that was lost.
    EXPECT_EQ(seams[0]->connection->password, QStringLiteral("account-pw-1"));
    EXPECT_EQ(seams[0]->connection->rivetSettings->deskPassword, QStringLiteral("desk-pw-2"));
    auto store = KvoTovani::settingsStore();
    // QSettings may hold writes back; without sync() the raw file read below could lack the newest
    // values.
    store->sync();
    QFile file(store->fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << store->fileName().toStdString();
    const QString text = QString::fromUtf8(file.readAll());
    // The key is written with an empty value. This also proves that the file holds the connection
    // at all, without which the two checks below would pass on an empty file.
    EXPECT_TRUE(text.contains(QStringLiteral("1\\password=\n"))) << text.toStdString();
    // Matches a key that ends in "password" with something after the equals sign. The options let
    // ^ and $ work on each line and make "deskPassword" match as well.
    const QRegularExpression filled(QStringLiteral("^[^=]*password=.+$"),
                                    QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    EXPECT_FALSE(filled.match(text).hasMatch()) << text.toStdString();
    // Both typed passwords contain "pw-", so this finds them under whatever key they might have
    // been written.
    EXPECT_FALSE(text.contains(QStringLiteral("pw-"))) << text.toStdString();
}

TEST_F(SettingsDialog, PagesEndWithTheDialog)
{
    // A copy of the guarded pointers, which outlives the dialog and turns null as the pages are
    // deleted.
    QList<QPointer<SettingsPanel>> pages = dialog->m_nodes.values();
    // Puts one page into the panel, so that the test covers both the page on show and the pages
    // outside the layout.
    dialog->sectionTree()->setCurrentItem(item(-3));
    delete dialog;
    settle();
    for (const auto& each : pages)
        EXPECT_TRUE(each.isNull());
}

TEST_F(SettingsDialog, EveryPageIsShownWholeAndDrawnIntoAPicture)
{
    // Saving a picture does not create its folder.
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    dialog->show();
    for (QTreeWidgetItemIterator it(dialog->sectionTree()); *it; ++it) {
        dialog->sectionTree()->setCurrentItem(*it);
        settle();
        const QString name = (*it)->text(0).toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
        SCOPED_TRACE(name.toStdString());
        // What the picture shows: the node's page in the panel, neither
        // squeezed below what its widgets need nor cut off by the dialog.
        SettingsPanel* shown = dialog->m_nodes.value((*it)->type());
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->isVisible());
        EXPECT_EQ(shown->parentWidget(), panel());
        EXPECT_GE(shown->height(), shown->minimumSizeHint().height());
        EXPECT_GE(shown->width(), shown->minimumSizeHint().width());
        // The visible region is clipped by the widgets around the page, so it equals the page's
        // own rectangle only if nothing cuts it off.
        EXPECT_EQ(shown->visibleRegion().boundingRect(), shown->rect());
        for (const QLabel* label : shown->findChildren<QLabel*>()) {
            if (!label->isVisible() || label->text().isEmpty())
                continue;
            // A wrapped label needs more height the narrower it is, so its need is worked out for
            // the width it actually got.
            const int needed =
                label->wordWrap() ? label->heightForWidth(label->width()) : label->minimumSizeHint().height();
            EXPECT_GE(label->height(), needed) << label->text().toStdString();
        }
        // The id keeps the names apart where titles repeat: "Schedule" gives
        // gui-settings-3-schedule.png and gui-settings-8-schedule.png.
        const QString path = QStringLiteral(SCREENSHOT_DIR "/gui-settings%1-%2.png").arg((*it)->type()).arg(name);
        EXPECT_TRUE(dialog->grab().save(path)) << path.toStdString();
    }
}

// On a 1024 x 600 screen, less a title bar and a desktop panel, the dialog
// can be as small as the screen whatever page it shows: a taller page
// scrolls, and OK and Cancel stay in view.
TEST_F(SettingsDialog, FitsASmallScreenOnEveryPage)
{
    const QSize room(1024, 600 - 32 - 32);
    dialog->show();
    for (QTreeWidgetItemIterator it(dialog->sectionTree()); *it; ++it) {
        dialog->sectionTree()->setCurrentItem(*it);
        settle();
        SCOPED_TRACE((*it)->text(0).toStdString());
        // Either value alone can keep the window from shrinking, so the larger of the two counts
        // in each direction.
        const QSize least = dialog->minimumSizeHint().expandedTo(dialog->minimumSize());
        EXPECT_LE(least.width(), room.width());
        EXPECT_LE(least.height(), room.height());
    }
    // Shrinks the dialog to that least size for real, with the last page still shown, and then
    // checks that no button is cut off.
    dialog->resize(dialog->minimumSizeHint().expandedTo(dialog->minimumSize()));
    settle();
    for (QAbstractButton* button : dialog->findChild<QDialogButtonBox*>()->buttons())
        EXPECT_EQ(button->visibleRegion().boundingRect(), button->rect()) << button->text().toStdString();
}

// The "New connection" dialogs open now; they have no parent.
KvoTovani::NewConnection* openNewConnection()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // The visibility check passes over a dialog that is closed but not yet deleted.
        if (auto* found = qobject_cast<KvoTovani::NewConnection*>(widget); found && found->isVisible())
            return found;
    }
    return nullptr;
}

QLineEdit* field(QWidget* dialog, const char* name)
{
    // Gives null for an unknown name, and the callers use the result unchecked: a renamed field
    // crashes the test instead of failing it.
    return dialog->findChild<QLineEdit*>(QString::fromLatin1(name));
}

TEST_F(SettingsDialog, NewConnectionIsRegisteredAtOnceWithTrimmedFields)
{
    dialog->newConnection(QStringLiteral("  127.0.0.1 "));
    QPointer<KvoTovani::NewConnection> asked = openNewConnection();
    ASSERT_NE(asked, nullptr);
    // The address appears exactly as passed; blanks are removed only when the dialog is accepted.
    EXPECT_EQ(field(asked, "server")->text(), QStringLiteral("  127.0.0.1 "));
    EXPECT_EQ(field(asked, "password")->echoMode(), QLineEdit::Password);
    field(asked, "username")->setText(QStringLiteral(" agent\t"));
    // Unlike the other fields, the password keeps its blanks, since they may be part of it.
    field(asked, "password")->setText(QStringLiteral(" secret "));
    field(asked, "description")->setText(QStringLiteral("  Front desk  "));
    asked->accept();
    settle();
    EXPECT_TRUE(asked.isNull());

    const QList<int> ids = KvoTovani::connections()->connections();
    ASSERT_EQ(ids.size(), 3);
    const int id = ids.last();
    KvoTovani::Connection* added = KvoTovani::connections()->connection(id);
    EXPECT_EQ(added->server, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(added->user, QStringLiteral("agent"));
    EXPECT_EQ(added->password, QStringLiteral(" secret "));
    EXPECT_EQ(added->description, QStringLiteral("Front desk"));
    EXPECT_EQ(added->connectionStatus()->id(), id);
    EXPECT_EQ(KvoTovani::connections()->connection_state(id)->status, KvoTovani::ConnectionState::Status::Available);
    EXPECT_EQ(panel()->title(), QStringLiteral("Public information"));
    // The new connection continues the ids after the first twelve: its node is -13 and its first
    // child, "Public information", is -14, which becomes the current one.
    EXPECT_EQ(item(-13)->text(0), QStringLiteral("Connection Front desk"));
    EXPECT_EQ(dialog->sectionTree()->currentItem(), item(-14));

    // Neither cancelling nor deleting the settings dialog takes back a connection that was already
    // registered.
    dialog->reject();
    delete dialog;
    settle();
    EXPECT_NE(KvoTovani::connections()->connection(id), nullptr);
}

TEST_F(SettingsDialog, NewConnectionIsDroppedWhenTheDialogIsGoneOrCancelled)
{
    dialog->newConnection();
    QPointer<KvoTovani::NewConnection> cancelled = openNewConnection();
    ASSERT_NE(cancelled, nullptr);
    EXPECT_EQ(field(cancelled, "server")->text(), QString());
    field(cancelled, "server")->setText(QStringLiteral("never.example"));
    cancelled->reject();
    settle();
    EXPECT_TRUE(cancelled.isNull());

    dialog->newConnection(QStringLiteral("late.example"));
    QPointer<KvoTovani::NewConnection> late = openNewConnection();
    ASSERT_NE(late, nullptr);
    // The "New connection" dialog has no parent and so outlives the settings dialog. Accepting it
    // afterwards must do no harm and register nothing.
    delete dialog;
    late->accept();
    settle();
    EXPECT_EQ(KvoTovani::connections()->connections().size(), 2);
}

}  // namespace
}  // namespace gui_test
