// The window side's answers to the model side: questions as modal message
// boxes, the password dialogs, server messages as boxes that do not block
// and delete themselves, links only through the desktop's opener.
#include "app/tovani_gui.h"
#include "app/tovani_gui_hooks.h"
#include "app/tovani_server_boxes.h"

#include "support/scratch_dir.h"

#include "core/qtutils_app.h"
#include "model/tovani_connections.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// Acts on the next modal dialog once its nested event loop runs; gives up
// after 20 s by closing every window, so a dialog that never comes cannot
// hang the test.
void answerModal(std::function<void(QWidget*)> act)
{
    auto* poll = new QTimer;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act, deadline] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            poll->deleteLater();
            act(modal);
        } else if (Clock::now() > deadline) {
            poll->deleteLater();
            QApplication::closeAllWindows();
        }
    });
    poll->start(20);
}

QMessageBox* openBox()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    }
    return nullptr;
}

// The events of the loop until done() holds, for at most `most`.
template <typename Done>
bool pumpUntil(Done done, std::chrono::milliseconds most)
{
    const auto deadline = Clock::now() + most;
    while (!done() && Clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

// A server box opens once its text is measured, from the event loop.
QMessageBox* awaitedBox()
{
    pumpUntil([] { return openBox() != nullptr; }, std::chrono::seconds(20));
    return openBox();
}

void settle()
{
    for (int turn = 0; turn < 5; ++turn) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The boxes' texts here are short: what they show must not depend on how
// busy the machine is when they are measured.
class GuiHooks : public testing::Test {
protected:
    void SetUp() override { m_budgetBefore = KvoTovani::setServerBoxBudgetNs(60'000'000'000); }
    void TearDown() override { KvoTovani::setServerBoxBudgetNs(m_budgetBefore); }

    KvoTovani::GuiHooks hooks;

private:
    qint64 m_budgetBefore = 0;
};

TEST_F(GuiHooks, QuestionsAnswerYesOnlyForYes)
{
    struct Case {
        QMessageBox::StandardButton press;  // NoButton: closed with Escape
        bool expected;
    };
    for (const Case& c :
         {Case{QMessageBox::Yes, true}, Case{QMessageBox::No, false}, Case{QMessageBox::NoButton, false}}) {
        SCOPED_TRACE(c.press);
        QString title;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        answerModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            title = box->windowTitle();
            defaultButton = box->standardButton(box->defaultButton());
            if (c.press == QMessageBox::NoButton)
                box->reject();
            else
                box->button(c.press)->click();
        });
        EXPECT_EQ(hooks.askQuestion(0, QStringLiteral("Upgrade now?")), c.expected);
        EXPECT_EQ(title, QtUtils::applicationName());
        EXPECT_EQ(defaultButton, QMessageBox::No);
    }
}

TEST_F(GuiHooks, LoginPasswordIsEditedInPlaceAndNeverRemembered)
{
    QString user = QStringLiteral("alice");
    QString password = QStringLiteral("old");
    bool rememberShown = true;
    answerModal([&](QWidget* modal) {
        rememberShown = !modal->findChild<QCheckBox*>(QStringLiteral("remember"))->isHidden();
        modal->findChild<QLineEdit*>(QStringLiteral("username"))->setText(QStringLiteral("alice2"));
        modal->findChild<QLineEdit*>(QStringLiteral("password"))->setText(QStringLiteral("new"));
        qobject_cast<QDialog*>(modal)->accept();
    });
    EXPECT_TRUE(hooks.enterPassword(3, QStringLiteral("Kvo Tovani"), QStringLiteral("Wrong password"), user, password));
    EXPECT_EQ(user, QStringLiteral("alice2"));
    EXPECT_EQ(password, QStringLiteral("new"));
    EXPECT_FALSE(rememberShown);

    answerModal([](QWidget* modal) {
        modal->findChild<QLineEdit*>(QStringLiteral("password"))->setText(QStringLiteral("typed"));
        qobject_cast<QDialog*>(modal)->reject();
    });
    EXPECT_FALSE(
        hooks.enterPassword(3, QStringLiteral("Kvo Tovani"), QStringLiteral("Wrong password"), user, password));
    EXPECT_EQ(password, QStringLiteral("new"));
}

TEST_F(GuiHooks, ProxyAccountQuestionReturnsTheRememberFlag)
{
    QString user;
    QString password;
    bool remember = false;
    answerModal([](QWidget* modal) {
        auto* box = modal->findChild<QCheckBox*>(QStringLiteral("remember"));
        EXPECT_FALSE(box->isHidden());
        box->setChecked(true);
        modal->findChild<QLineEdit*>(QStringLiteral("username"))->setText(QStringLiteral("proxyuser"));
        modal->findChild<QLineEdit*>(QStringLiteral("password"))->setText(QStringLiteral("proxypass"));
        qobject_cast<QDialog*>(modal)->accept();
    });
    EXPECT_TRUE(hooks.enterProxyCredentials("HTTP proxy authentication", QStringLiteral("Proxy"),
                                            QStringLiteral("realm <b>x</b>"), user, password, &remember, 0));
    EXPECT_EQ(user, QStringLiteral("proxyuser"));
    EXPECT_EQ(password, QStringLiteral("proxypass"));
    EXPECT_TRUE(remember);
}

TEST_F(GuiHooks, ServerMessagesAreBoxesThatDoNotBlock)
{
    struct Case {
        int kind;
        QMessageBox::Icon icon;
    };
    const Case cases[] = {{0, QMessageBox::Critical},
                          {1, QMessageBox::Warning},
                          {2, QMessageBox::Information},
                          {3, QMessageBox::NoIcon},
                          {-1, QMessageBox::NoIcon}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        hooks.showMessage(1, c.kind, QStringLiteral("Message from peer"), QStringLiteral("<b>Hello</b> &amp; bye"));
        // The call returns at once; the box opens later, once its text is
        // measured and no key is being typed.
        EXPECT_EQ(openBox(), nullptr);
        QPointer<QMessageBox> box = awaitedBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->icon(), c.icon);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Message from peer"));
        EXPECT_EQ(box->text(), QStringLiteral("<b>Hello</b> &amp; bye"));
        EXPECT_EQ(box->textFormat(), Qt::RichText);
        EXPECT_TRUE(box->isModal());
        box->button(QMessageBox::Ok)->click();
        settle();
        EXPECT_TRUE(box.isNull());
    }
}

TEST_F(GuiHooks, ServerMessageNamingAnythingOutsideShowsAsPlainText)
{
    struct Case {
        const char* text;
        const char* shown;  // null: the text as sent, as rich text
    };
    const Case cases[] = {
        {"<b>Hi</b><img src=\"/dev/zero\"> there", "Hi there [line simplified]"},
        {"<img src=\"file:///nonexistent/x.png\">Hi", "Hi [line simplified]"},
        {"<img src=\"http://a.example/x.png\">Hi", "Hi [line simplified]"},
        {"<head><link rel=\"stylesheet\" type=\"text/css\" href=\"/dev/zero\"></head><body>Hi</body>",
         "Hi [line simplified]"},
        {"<table background=\"/nonexistent/x.png\"><tr><td>Hi</td></tr></table>", "Hi [line simplified]"},
        {"<img src=\":/tovani_icons/close.png\"><b>Hi</b>", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        hooks.showMessage(1, 0, QStringLiteral("Message from peer"), QString::fromUtf8(c.text));
        QPointer<QMessageBox> box = awaitedBox();
        ASSERT_NE(box, nullptr);
        if (c.shown) {
            // Nothing of the markup is left for the label to read.
            QTextDocument shown;
            shown.setHtml(box->text());
            EXPECT_EQ(shown.toPlainText().simplified(), QString::fromUtf8(c.shown));
            EXPECT_FALSE(box->text().contains(QLatin1String("src"))) << box->text().toStdString();
            EXPECT_FALSE(box->text().contains(QLatin1String("href"))) << box->text().toStdString();
            EXPECT_FALSE(box->text().contains(QLatin1String("background"))) << box->text().toStdString();
        } else {
            EXPECT_EQ(box->text(), QString::fromUtf8(c.text));
        }
        box->close();
        settle();
        EXPECT_TRUE(box.isNull());
    }
}

TEST_F(GuiHooks, NoUpdatesNoticeIsAPlainInformationBox)
{
    hooks.noUpdatesAvailable(QStringLiteral("Kvo Tovani"), QStringLiteral("There are <no> updates available."));
    settle();
    QPointer<QMessageBox> box = openBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), QStringLiteral("There are <no> updates available."));
    box->close();
    settle();
    EXPECT_TRUE(box.isNull());
}

TEST_F(GuiHooks, StorageNoticeIsAPlainWarningThatDoesNotBlock)
{
    // Said before the main window shows, it waits for it, not to lie under it.
    hooks.storageNotice(QStringLiteral("Keyring"), QStringLiteral("said at start"));
    settle();
    EXPECT_EQ(openBox(), nullptr);
    QMainWindow window;
    window.show();
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!openBox() && Clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_NE(openBox(), nullptr);
    EXPECT_EQ(openBox()->text(), QStringLiteral("said at start"));
    openBox()->close();
    settle();

    hooks.storageNotice(QStringLiteral("Settings not saved"),
                        QStringLiteral("The settings could not be saved to /x/<y>.conf: no space."));
    settle();
    QPointer<QMessageBox> box = openBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Settings not saved"));
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), QStringLiteral("The settings could not be saved to /x/<y>.conf: no space."));
    // Said while the supporter may be typing elsewhere: the keyboard stays there.
    EXPECT_FALSE(box->isModal());
    EXPECT_EQ(box->windowModality(), Qt::NonModal);
    EXPECT_TRUE(box->testAttribute(Qt::WA_ShowWithoutActivating));
    box->close();
    settle();
    EXPECT_TRUE(box.isNull());
}

TEST_F(GuiHooks, AStorageNoticeSaidAtStartNeitherCoversTheFirstQuestionNorLiesUnderTheMainWindow)
{
    // The language question of a first start is open when the notice is
    // said: the notice waits past its usual while, not to cover the question.
    // The while is the test's, over at the event loop's next pass.
    hooks.setLongestNoticeWait(std::chrono::milliseconds(0));
    QDialog question;
    question.setWindowModality(Qt::ApplicationModal);
    question.show();
    hooks.storageNotice(QStringLiteral("Settings not read"), QStringLiteral("a pipe at the path"));
    settle();
    EXPECT_EQ(openBox(), nullptr);

    // Answered, with no main window yet (a hidden start): the notice shows on its own...
    question.close();
    ASSERT_TRUE(pumpUntil([] { return openBox() != nullptr; }, std::chrono::seconds(20)));
    QPointer<QMessageBox> box = openBox();
    EXPECT_EQ(box->parentWidget(), nullptr);

    // ...and is put over the main window once that shows, not left under it.
    QMainWindow window;
    window.show();
    EXPECT_TRUE(
        pumpUntil([&] { return box && box->parentWidget() == &window && box->isVisible(); }, std::chrono::seconds(20)));
    ASSERT_FALSE(box.isNull());
    EXPECT_EQ(box->text(), QStringLiteral("a pipe at the path"));
    box->close();
    settle();
}

TEST_F(GuiHooks, AStorageNoticeSaidAtStartWaitsForTheFirstConnectionsQuestion)
{
    // A first start opens the main window with the settings question on it.
    hooks.storageNotice(QStringLiteral("Settings damaged"), QStringLiteral("put aside"));
    QMainWindow window;
    window.show();
    QDialog question(&window);
    question.setModal(true);
    question.show();
    // The check the windows' showing asked for has come: the notice waits.
    settle();
    EXPECT_EQ(openBox(), nullptr);
    question.close();
    ASSERT_TRUE(pumpUntil([] { return openBox() != nullptr; }, std::chrono::seconds(20)));
    EXPECT_EQ(openBox()->parentWidget(), &window);
    openBox()->close();
    settle();
}

TEST_F(GuiHooks, ALimitNoticeNeverTakesTheKeyboardAndStaysOverTheMainWindow)
{
    QMainWindow window;
    window.show();
    // It may come while the supporter types in a chat.
    hooks.limitReached(1, QStringLiteral("The server sent more <b>clients</b> than the console keeps."));
    settle();
    QPointer<QMessageBox> box = openBox();
    ASSERT_NE(box, nullptr);
    // A window of its own kept over the main one: a click there does not bury it.
    EXPECT_EQ(box->parentWidget(), &window);
    EXPECT_TRUE(box->isWindow());
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->textFormat(), Qt::RichText);
    EXPECT_FALSE(box->isModal());
    EXPECT_EQ(box->windowModality(), Qt::NonModal);
    EXPECT_TRUE(box->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(box->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    box->close();
    settle();
    EXPECT_TRUE(box.isNull());
}

TEST_F(GuiHooks, AStorageNoticeReplacesTheOpenOneOfItsKind)
{
    QMainWindow window;
    window.show();
    // A disk filled, freed and filled twice, while the keyring fails once.
    const std::pair<const char*, const char*> notices[] = {
        {"Settings not saved", "full, first time"},
        {"Keyring", "No keyring is available."},
        {"Settings not saved", "full, second time"},
        {"Settings not saved", "full, third time"},
    };
    for (const auto& [title, text] : notices)
        hooks.storageNotice(QString::fromUtf8(title), QString::fromUtf8(text));
    settle();

    QStringList open;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            open << box->windowTitle() + QStringLiteral(": ") + box->text();
    }
    open.sort();
    EXPECT_EQ(open,
              QStringList({QStringLiteral("Keyring: No keyring is available."),
                           QStringLiteral("Settings not saved: full, third time")}));

    // Once closed, the next one of that kind opens again.
    QApplication::closeAllWindows();
    window.show();
    settle();
    hooks.storageNotice(QStringLiteral("Keyring"), QStringLiteral("The keyring is locked."));
    settle();
    QPointer<QMessageBox> box = openBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("The keyring is locked."));
    box->close();
    settle();
}

// The recorded calls of a stub: the file's text once it holds `count` empty
// lines (one after each call), or what it holds after 20 s.
std::string waitForCalls(const std::string& path, int count)
{
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    QByteArray text;
    for (;;) {
        QFile file(QString::fromStdString(path));
        text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        if (text.count("\n\n") >= count || Clock::now() > deadline)
            return text.toStdString();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

TEST_F(GuiHooks, LinksGoToTheOpenerAndPagesToTheBrowserProcess)
{
    const test_support::scratch_dir dir("gui-hooks");
    const std::string opened = dir.path() + "/opened";
    const std::string browsed = dir.path() + "/browsed";
    const std::string stub = dir.path() + "/xdg-open";
    {
        QFile script(QString::fromStdString(stub));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + opened + "'\necho >> '" +
                      opened + "'\n")
                         .c_str());
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const std::string path = dir.path() + ":" + std::getenv("PATH");
    ::setenv("PATH", path.c_str(), 1);
    ::setenv("CONSOLE_START_RECORD", browsed.c_str(), 1);

    // Refused first, so a start they caused would be recorded by the time the
    // accepted ones are.
    hooks.openLink(QStringLiteral("file:///etc/passwd"));
    hooks.webBrowser(QStringLiteral("file:///etc/passwd"));
    hooks.openLink(QStringLiteral("https://example.com/a?b=1"));
    hooks.webBrowser(QStringLiteral("https://example.com/info"));

    EXPECT_EQ(waitForCalls(opened, 1), "https://example.com/a?b=1\n\n");
    EXPECT_EQ(waitForCalls(browsed, 1), "webBrowser\nhttps://example.com/info\n\n");
}

TEST_F(GuiHooks, RestartAfterAnUpgradeQuitsTheNormalWay)
{
    ASSERT_FALSE(KvoTovani::connections()->shuttingDown());
    hooks.quitForRestart();
    // The window's staged quit has begun: it is disabled and the registry
    // takes the connections offline; the process ends once that is done.
    EXPECT_TRUE(KvoTovani::connections()->shuttingDown());
    EXPECT_FALSE(KvoTovani::gui()->isEnabled());
    KvoTovani::gui()->hide();
    KvoTovani::connections()->m_exit = 0;
}

}  // namespace
