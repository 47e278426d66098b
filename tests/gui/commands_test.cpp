// Commands that leave the window: the help page and the invitation mail
// through the desktop's opener, the invitation link on the clipboard, and a
// file chosen for sending.
#include "gui_fixture.h"
#include "opener_stub.h"

#include "support/scratch_dir.h"

#include "base/bruk_fs.h"

#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
#include <QtGui/QClipboard>
#include <QtWidgets/QFileDialog>

namespace gui_test {
namespace {

// Pairs the window with a stub that records what would go to the desktop's opener. A test triggers
// an action, then reads the result through openedOnce(), which waits because the opening may
// arrive later.
class WindowOpens : public GuiTest {
protected:
    // The one line the opener received.
    QString openedOnce()
    {
        // When nothing arrives in time the result is an empty string, and the callers' checks on
        // the link then fail.
        if (!waitFor([&] { return !opener.opened().isEmpty(); }))
            return {};
        // The first line ends the wait, so a second opening could still be on its way. Settling
        // and reading the list again lets the size check catch it.
        settle();
        const QStringList lines = opener.opened();
        EXPECT_EQ(lines.size(), 1) << lines.join(QLatin1Char('|')).toStdString();
        // value(0) gives an empty string for an empty list, where indexing would be out of range.
        return lines.value(0);
    }

    // A connection with a chat tab whose invitation links are set.
    connections_test::SeamConnection& chatWithInvitation(const QString& link, const QString& intranetLink)
    {
        auto& seam = addConnection();
        seam.state->invite_link = link;
        seam.state->invite_link2 = intranetLink;
        // This is the name of the query parameter that carries the chat id, so chat "c1" adds
        // "chatsid=c1" to a link.
        seam.state->invite_chatsid = QStringLiteral("chatsid");
        makeWindow();
        // The open tab supplies the chat id of the invitation; InvitationsNeedAChatTab covers the
        // case without one.
        openChat(seam, QStringLiteral("c1"));
        return seam;
    }

    // A fixture member, so it exists before a test body runs and lasts until the test is over.
    OpenerStub opener;
};

TEST_F(WindowOpens, HelpOpensTheOnlineHelpPage)
{
    makeWindow();
    action("actionHelp")->trigger();
    // An empty result makes an empty QUrl, whose scheme already fails the first check.
    const QUrl page(openedOnce());
    EXPECT_EQ(page.scheme(), "https");
    EXPECT_TRUE(page.host().endsWith(QLatin1String(".example"))) << page.host().toStdString();
    EXPECT_EQ(page.path(), "/help");
    // queryItems() keeps the order of the query, so the indexes below also fix the order p, v, l,
    // f.
    const QList<QPair<QString, QString>> items = QUrlQuery(page).queryItems();
    // ASSERT rather than EXPECT, because the lines below index the list up to 3.
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0].first, "p");
    EXPECT_FALSE(items[0].second.isEmpty());
    EXPECT_EQ(items[1], qMakePair(QStringLiteral("v"), QStringLiteral("2-0")));
    EXPECT_EQ(items[2], qMakePair(QStringLiteral("l"), QStringLiteral("en")));
    EXPECT_EQ(items[3], qMakePair(QStringLiteral("f"), QStringLiteral("html")));
}

// The fields of a mail link, each decoded as RFC 6068 says.
QList<QPair<QString, QString>> mailFields(const QString& link)
{
    // The "?" right after the colon means that the link names no recipient.
    EXPECT_TRUE(link.startsWith(QLatin1String("mailto:?"))) << link.toStdString();
    QList<QPair<QString, QString>> fields;
    // Split first, decode afterwards: "body=a%26cc%3Dx" stays one field with the value "a&cc=x".
    // Decoding first would turn its "&" into a separator.
    for (const QString& field : link.mid(link.indexOf(QLatin1Char('?')) + 1).split(QLatin1Char('&'))) {
        // The first "=" ends the name. Without one the index is -1, and both name and value become
        // the whole text of the field.
        const qsizetype equals = field.indexOf(QLatin1Char('='));
        fields.append({field.left(equals), QUrl::fromPercentEncoding(field.mid(equals + 1).toUtf8())});
    }
    return fields;
}

TEST_F(WindowOpens, InvitationMailCarriesTheLinkInItsBodyOnly)
{
    // A link with its own query: its "&" must not start another mail field.
    chatWithInvitation(QStringLiteral("https://chat.example/join?a=1&cc=x"), QString());
    // Entries are picked by position: 1 copies the link, 2 writes the mail. A new entry placed
    // before them in the menu shifts the indexes in these tests.
    button("&Invite")->menu()->actions().at(2)->trigger();
    const QList<QPair<QString, QString>> fields = mailFields(openedOnce());
    // A raw "&cc=x" from the link would show up here as a third field.
    ASSERT_EQ(fields.size(), 2);
    EXPECT_EQ(fields[0], qMakePair(QStringLiteral("subject"), QStringLiteral("Live chat invitation")));
    EXPECT_EQ(fields[1].first, "body");
    // The link already has a query, so the chat id is joined with "&"; a link without one gets
    // "?", as in the next test.
    EXPECT_EQ(fields[1].second, "Click here to join the live chat: "
                                "https://chat.example/join?a=1&cc=x&chatsid=c1");
}

TEST_F(WindowOpens, InvitationMailNamesTheIntranetLinkToo)
{
    chatWithInvitation(QStringLiteral("https://chat.example/join"), QStringLiteral("http://intra.example/join"));
    button("&Invite")->menu()->actions().at(2)->trigger();
    const QList<QPair<QString, QString>> fields = mailFields(openedOnce());
    ASSERT_EQ(fields.size(), 2);
    // The line break must survive the encoding of the body, and both links carry the same chat id.
    EXPECT_EQ(fields[1].second, "Click here to join the live chat: https://chat.example/join?chatsid=c1\n"
                                "Click here if you are in intranet: http://intra.example/join?chatsid=c1");
}

TEST_F(WindowOpens, InvitationLinkGoesToTheClipboard)
{
    chatWithInvitation(QStringLiteral("https://chat.example/join"), QStringLiteral("http://intra.example/join"));
    // Cleared first, so that text left by an earlier test cannot pass for the copied link.
    QGuiApplication::clipboard()->clear();
    button("&Invite")->menu()->actions().at(1)->trigger();
    // Just the first link is copied; the intranet link is set but stays out.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://chat.example/join?chatsid=c1");
}

TEST_F(WindowOpens, InvitationsNeedAChatTab)
{
    auto& seam = addConnection();
    seam.state->invite_link = QStringLiteral("https://chat.example/join");
    makeWindow();
    // A known text shows that the clipboard was left alone, which an empty one could not tell from
    // being cleared.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    button("&Invite")->menu()->actions().at(1)->trigger();
    button("&Invite")->menu()->actions().at(2)->trigger();
    // Gives a wrongly started opening time to reach the stub before its absence is checked.
    settle();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    EXPECT_TRUE(opener.opened().isEmpty());
}

using SendFile = GuiTest;

// Answers the next file dialog as a person would: checks where it opened,
// then picks `file`, or cancels when it is empty.
void answerFileDialog(QObject* context, const QString& file, QString* openedIn)
{
    // Must be called before the dialog opens: a modal dialog blocks its caller, and the timer
    // fires inside the dialog's own event loop. The pointer `openedIn` is captured, not the
    // string, so the string has to outlive the answer.
    QTimer::singleShot(0, context, [=] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            // The dialog is not up yet, so try again on the next turn of the event loop. This goes
            // on until a dialog appears or `context` is destroyed.
            answerFileDialog(context, file, openedIn);
            return;
        }
        *openedIn = dialog->directory().absolutePath();
        if (file.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(file);
        // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // file dialog's own version still runs.
        static_cast<QDialog*>(dialog)->accept();
    });
}

TEST_F(SendFile, StoresTheFolderWithoutATabAndSendsNothing)
{
    auto& seam = addConnection();
    makeWindow();
    test_support::scratch_dir folder("send");
    test_support::write_whole(folder / "notes.txt", "notes");
    // The registry reports the new connection's status on its throttle,
    // which may fall after the window has settled: wait for that line
    // first, so that nothing sent afterwards is mistaken for it.
    ASSERT_TRUE(waitFor([&] { return seam.sent->contains(QStringLiteral("!status")); }));
    seam.sent->clear();

    QString openedIn;
    answerFileDialog(window.get(), QString::fromStdString(folder / "notes.txt"), &openedIn);
    // Returns after the timer has answered the dialog, so `openedIn` is filled by then.
    button("&Files")->menu()->actions().at(0)->trigger();
    settle();
    // No folder has been stored yet, so the first dialog starts on the desktop.
    EXPECT_EQ(openedIn, QFileInfo(QString::fromStdString(bruk::desktop_dir())).absoluteFilePath());
    // What is kept is the folder of the picked file, not the path of the file.
    EXPECT_EQ(KvoTovani::settingsStore()->value(QStringLiteral("lastSendFileDir")).toString(),
              QFileInfo(QString::fromStdString(folder.path())).absoluteFilePath());
    EXPECT_TRUE(seam.sent->isEmpty()) << seam.sent->join("|").toStdString();

    // The next dialog opens where the last file was.
    answerFileDialog(window.get(), QString(), &openedIn);
    window->actionSendFile();
    settle();
    EXPECT_EQ(openedIn, QFileInfo(QString::fromStdString(folder.path())).absoluteFilePath());
}

TEST_F(SendFile, CancelChangesNothing)
{
    addConnection();
    makeWindow();
    // Stored before the dialog opens, so one value tests both that the dialog starts there and
    // that cancelling leaves it as it was.
    KvoTovani::settingsStore()->setValue(QStringLiteral("lastSendFileDir"), QStringLiteral("/tmp"));
    QString openedIn;
    answerFileDialog(window.get(), QString(), &openedIn);
    window->actionSendFile();
    settle();
    EXPECT_EQ(openedIn, "/tmp");
    EXPECT_EQ(KvoTovani::settingsStore()->value(QStringLiteral("lastSendFileDir")).toString(), "/tmp");
}

TEST_F(SendFile, OffersTheFileInTheFocusedChat)
{
    auto& seam = addConnection();
    makeWindow();
    openChat(seam, QStringLiteral("c1"));
    test_support::scratch_dir folder("send");
    test_support::write_whole(folder / "notes.txt", "notes");
    // Opening the chat may itself send lines that name c1; cleared here, they cannot satisfy the
    // wait below.
    seam.sent->clear();
    QString openedIn;
    answerFileDialog(window.get(), QString::fromStdString(folder / "notes.txt"), &openedIn);
    window->actionSendFile();
    // Looks for the chat id anywhere in what was sent, so the exact wording of the offer is not
    // fixed by this test.
    EXPECT_TRUE(waitFor([&] { return seam.sent->join(QLatin1Char('\n')).contains(QLatin1String("c1")); }))
        << seam.sent->join("|").toStdString();
}

}  // namespace
}  // namespace gui_test
