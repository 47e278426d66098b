// Saving a chat and sending it by e-mail: the markers of the server's dump,
// the information table, the request's outcomes through the seam, the file
// written over a failing disk, and the mail link handed to the opener, also
// from the window's entries that mail a chat.
#include "gui_fixture.h"
#include "opener_stub.h"
#include "support/qt_message_capture.h"
#include "support/run_process.h"
#include "support/scratch_dir.h"
#include "support/tiny_disk.h"

#include "app/tovani_chat_dump.h"
#include "app/tovani_chat_history.h"
#include "base/bruk_xfile.h"
#include "core/qtutils_noneditable_model.h"
#include "core/qtutils_variant.h"
#include "model/tovani_chat_dump_text.h"
#include "model/tovani_request.h"
#include "widgets/qtutils_windows.h"

#include <QtCore/QDateTime>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QCursor>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QTreeView>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace gui_test {
namespace {

using KvoTovani::chatDumpText;

// One dump text with the two results expected of it: html when the information table goes in as
// HTML, plain when it goes in as text. Where both are equal, the row is about something the format
// must not change.
struct MarkerCase {
    const char* name;
    const char* text;
    const char* html;
    const char* plain;
};

class ChatDumpMarkers : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(ChatDumpMarkers, FillTimesAndTables)
{
    const MarkerCase& c = GetParam();
    // The table holds characters that HTML reserves, to show that chatDumpText puts it in as it is
    // given. Escaping is left to whoever builds the table, and a second escaping here would turn
    // T<&> into T&lt;&amp;&gt;.
    const QString table = QStringLiteral("T<&>");
    EXPECT_EQ(chatDumpText(QString::fromUtf8(c.text), table, true), QString::fromUtf8(c.html));
    EXPECT_EQ(chatDumpText(QString::fromUtf8(c.text), table, false), QString::fromUtf8(c.plain));
}

// A time marker counts seconds from the epoch, so 60 gives 00:01:00 and 86400 gives the next day.
// Twenty nines do not fit in 64 bits and give the epoch, while a marker without pure digits in its
// brackets stays as written. Each begin marker is replaced by the whole table, and the end marker
// vanishes even where no begin came before it.
const MarkerCase markerCases[] = {
    {"EpochWithDateAndTime", "a <--!TIMESTAMP[0]!--> b", "a 1 Jan 1970 00:00:00 b", "a 1 Jan 1970 00:00:00 b"},
    {"SeveralTimes", "<--!TIMESTAMP[60]!--><--!TIMESTAMP[86400]!-->x", "1 Jan 1970 00:01:002 Jan 1970 00:00:00x",
     "1 Jan 1970 00:01:002 Jan 1970 00:00:00x"},
    {"NoDigitsIsNoMarker", "<--!TIMESTAMP[]!--> <--!TIMESTAMP[1x]!--> <--!TIMESTAMP!-->",
     "<--!TIMESTAMP[]!--> <--!TIMESTAMP[1x]!--> <--!TIMESTAMP!-->",
     "<--!TIMESTAMP[]!--> <--!TIMESTAMP[1x]!--> <--!TIMESTAMP!-->"},
    {"DigitsBeyond64BitsAreTheEpoch", "<--!TIMESTAMP[99999999999999999999]!-->", "1 Jan 1970 00:00:00",
     "1 Jan 1970 00:00:00"},
    {"TwoBeginsBothFilled", "<!--BEGIN-->x<!--BEGIN--><!--END-->", "<table>T<&></table><hr>x<table>T<&></table><hr>",
     "T<&>\nxT<&>\n"},
    {"NoBeginNoTable", "x<!--END-->y", "xy", "xy"},
    {"Empty", "", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Dumps, ChatDumpMarkers, ::testing::ValuesIn(markerCases),
                         [](const auto& markerInfo) { return std::string(markerInfo.param.name); });

TEST(ChatDumpText, TimeOfTodayIsTheTimeAlone)
{
    // Taken before the call, so that the marker and the expected time come from the same moment.
    // Read again afterwards, the clock could already show another minute.
    const QDateTime now = QDateTime::currentDateTime();
    const QString marker = QStringLiteral("<--!TIMESTAMP[%1]!-->").arg(now.toSecsSinceEpoch());
    const QString shown = chatDumpText(marker, {}, false);
    // Unless the day ended in between.
    if (now.date() == QDate::currentDate()) {
        // Past midnight the marker would belong to yesterday and be shown with its date, so the
        // comparison is made only while the day is still the same.
        EXPECT_EQ(shown, QLocale().toString(now.time(), QLocale::ShortFormat));
    }
}

TEST(ChatDumpText, ATableHoldingMarkersStaysAsWritten)
{
    // The table carries what a visitor entered, which may look like a marker. It must come out
    // untouched: if the result were searched again after the table went in, the end marker would
    // vanish and TIMESTAMP[0] would become 1 Jan 1970 00:00:00.
    const QString table = QStringLiteral("Name: <!--END--><--!TIMESTAMP[0]!-->\n");
    EXPECT_EQ(chatDumpText(QStringLiteral("<!--BEGIN-->"), table, false), table + QLatin1Char('\n'));
}

// Dumps through the program's registry: the request goes out on the seam and
// the test answers it as the server would.
class ChatDump : public GuiTest {
protected:
    // The name source stands in for the save dialog, so a save runs through without a modal window
    // to answer. It returns the fileName set at the moment of the call, so a test may change that
    // at any time before it answers the request.
    void SetUp() override
    {
        GuiTest::SetUp();
        seam = &addConnection();
        KvoTovani::setChatFileNameSource([this](const QString& name) {
            proposed = name;
            return fileName;
        });
    }
    void TearDown() override
    {
        // The source holds a pointer to this fixture, so it has to go before the fixture does. The
        // next test would otherwise call into a destroyed object.
        KvoTovani::setChatFileNameSource({});
        closeBoxes();
        GuiTest::TearDown();
    }

    // The request of that kind still waiting for its outcome, or null.
    KvoTovani::Request* request(const char* type) const
    {
        // The list holds guarded pointers, which turn null when a request is deleted, so these are
        // skipped. The result is a plain pointer: once its outcome was given and the events have
        // run, the request may be gone, and a test that looks at it later needs a QPointer.
        for (const QPointer<KvoTovani::Request>& each : std::as_const(seam->state->requests)) {
            if (each && !each->m_emit && each->m_type == QLatin1String(type))
                return each;
        }
        return nullptr;
    }

    static QVariant reply(const QString& text, QMap<QString, QString> record = {})
    {
        // The dump travels in the same map as the chat's record, under a key of its own. The other
        // entries are what the information table and the proposed file name are made from.
        record.insert(QStringLiteral("__text__"), text);
        return QtUtils_makeQVariant(record);
    }

    static QMessageBox* box(const char* name)
    {
        // Only a visible box counts, since a closed one may still be among the top-level widgets
        // until it is deleted.
        for (QWidget* each : QApplication::topLevelWidgets()) {
            auto* found = qobject_cast<QMessageBox*>(each);
            if (found && found->isVisible() && found->objectName() == QLatin1String(name))
                return found;
        }
        return nullptr;
    }

    static void closeBoxes()
    {
        // topLevelWidgets() returns a list of its own, so closing a box does not disturb the loop.
        for (QWidget* each : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMessageBox*>(each))
                each->close();
        }
        settle();
    }

    // Saves the chat and answers its request with the text.
    void saveWith(const QString& text)
    {
        // The request is looked up without waiting, so saveChatToDisk has to have sent it by the
        // time it returns. A failed assertion ends only this helper, not the test that called it,
        // so callers still check the file or the box themselves.
        KvoTovani::saveChatToDisk(seam->id, QStringLiteral("c1"));
        KvoTovani::Request* html = request("?chat-html4");
        ASSERT_NE(html, nullptr);
        html->emitData(reply(text));
        settle();
    }

    connections_test::SeamConnection* seam = nullptr;
    test_support::scratch_dir dir{"chat-dump"};
    // Built from dir, and members are initialised in the order they are declared, so this one has
    // to stay below it.
    QString fileName = QString::fromStdString(dir / "chat.html");
    // The name the program last offered to the source. It stays empty as long as no save got as
    // far as asking for a file.
    QString proposed;
};

// The proposed name of a chat's file from the client's nick and the chat's
// creation time; a date falls back to today's.
struct FileNameCase {
    const char* name;
    const char* nick;
    // Null leaves the key out of the record altogether, which is a different case from a time that
    // cannot be read.
    const char* createdTime;
    const char* client;
    bool today;
};

// In "../etc/x\nA\\b" the leading dots go, and both slashes, the line end and the backslash each
// become an underscore, which gives "_etc_x_A_b". The last row is the largest signed 64-bit
// number: it reads as a number, but no calendar day belongs to it, so today's date is used.
const FileNameCase fileNameCases[] = {
    {"NickAndDate", "Ann", "1700000000", "Ann", false},
    {"FolderSeparatorsAndLineEnds", "../etc/x\nA\\b", "1700000000", "_etc_x_A_b", false},
    {"NoNick", "", "1700000000", "chat", false},
    {"NoTime", "Ann", nullptr, "Ann", true},
    {"TimeNotANumber", "Ann", "yesterday", "Ann", true},
    {"TimeBeyondTheCalendar", "Ann", "9223372036854775807", "Ann", true},
};

class ChatFileName : public ::testing::TestWithParam<FileNameCase> {};

TEST_P(ChatFileName, ClientAndDate)
{
    const FileNameCase& c = GetParam();
    QMap<QString, QString> record{{"nick", QString::fromUtf8(c.nick)}};
    if (c.createdTime)
        record.insert(QStringLiteral("createdTime"), QString::fromLatin1(c.createdTime));
    // The expected day is worked out in local time rather than written down, because the same
    // second falls on different days in different time zones.
    const QDate day = c.today ? QDate::currentDate() : QDateTime::fromSecsSinceEpoch(1700000000).date();
    EXPECT_EQ(KvoTovani::chatFileName(record),
              QString::fromUtf8(c.client) + QLatin1Char(' ') + day.toString(Qt::ISODate) + QStringLiteral(".html"));
}

INSTANTIATE_TEST_SUITE_P(Records, ChatFileName, ::testing::ValuesIn(fileNameCases),
                         [](const auto& each) { return std::string(each.param.name); });

TEST_F(ChatDump, DialogProposesTheChatsNameComesToTheFrontAndAddsTheSuffix)
{
    // Without a source the program shows its real dialog, which this test is about.
    KvoTovani::setChatFileNameSource({});
    const QString typed = QString::fromStdString(dir / "notes");
    QString shown;
    bool inFront = false;
    // The dialog blocks in an event loop of its own, so nothing after the reply runs until it is
    // closed. Only a timer started beforehand can answer it from inside that loop.
    QTimer answer;
    answer.setInterval(10);
    // The dialog comes to the front once its window is shown; it is answered
    // then, or when the wait is over.
    const QDeadlineTimer waited(std::chrono::seconds(20));
    QObject::connect(&answer, &QTimer::timeout, &answer, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // After twenty seconds the dialog is answered even if it never came to the front. The test
        // then fails at its check of inFront instead of hanging in the modal loop.
        if (!dialog || !dialog->isVisible() || (!QtUtils::isInFront(dialog) && !waited.hasExpired()))
            return;
        // Stopped first, so that no later tick finds the dialog again and answers it a second
        // time.
        answer.stop();
        // Read before the line is overwritten, as this is the name the program proposed.
        shown = QFileInfo(dialog->selectedFiles().value(0)).fileName();
        inFront = QtUtils::isInFront(dialog);
        // Typed as the supporter would, without a suffix.
        if (auto* line = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            line->setText(typed);
        // QFileDialog makes accept() protected while QDialog has it public, hence the cast. The
        // call is virtual, so the file dialog's own handling of the typed name still runs.
        static_cast<QDialog*>(dialog)->accept();
    });
    answer.start();
    KvoTovani::saveChatToDisk(seam->id, QStringLiteral("c1"));
    KvoTovani::Request* html = request("?chat-html4");
    ASSERT_NE(html, nullptr);
    html->emitData(reply(QStringLiteral("<p>hi</p>"), {{"nick", "Bob"}, {"createdTime", "1700000000"}}));
    settle();

    EXPECT_EQ(shown,
              QStringLiteral("Bob ") + QDateTime::fromSecsSinceEpoch(1700000000).date().toString(Qt::ISODate) +
                  QStringLiteral(".html"));
    EXPECT_TRUE(inFront);
    // The listing shows both that the suffix was added and that neither "notes" nor a temporary
    // file was left beside it.
    EXPECT_EQ(test_support::list_dir(dir.path()), std::vector<std::string>({"notes.html"}));
    EXPECT_EQ(test_support::read_whole(dir / "notes.html"), "<p>hi</p>");
}

TEST_F(ChatDump, NameChosenWithoutASuffixGetsHtml)
{
    fileName = QString::fromStdString(dir / "chat");
    saveWith(QStringLiteral("x"));
    EXPECT_EQ(test_support::list_dir(dir.path()), std::vector<std::string>({"chat.html"}));
    EXPECT_FALSE(proposed.isEmpty());
}

TEST_F(ChatDump, SavesTheHtmlDumpWithItsTable)
{
    KvoTovani::saveChatToDisk(seam->id, QStringLiteral("c1"));
    // A request goes out as its type, a "0" and the chat's id, so the last three entries are this
    // one.
    EXPECT_EQ(seam->sent->mid(seam->sent->size() - 3), QStringList({"?chat-html4", "0", "c1"}));
    KvoTovani::Request* html = request("?chat-html4");
    ASSERT_NE(html, nullptr);
    // One value for each way into the table: a nick with markup, a script address, a web address
    // with an ampersand, and a custom field that calls itself a link but has a target of another
    // kind.
    QMap<QString, QString> record{{"nick", "Ann <b>"},
                                  {"location", "javascript:alert(1)"},
                                  {"referrer", "https://shop.example/?a=1&b=2"},
                                  {"custom_fields", "name=f&type=link&title=Tel&value=phone:123"}};
    html->emitData(reply(QStringLiteral("<p>Grüße <--!TIMESTAMP[0]!--></p><!--BEGIN--><!--END-->"), record));
    settle();

    const std::string saved = test_support::read_whole(fileName.toStdString());
    const QString text = QString::fromUtf8(saved.data(), static_cast<qsizetype>(saved.size()));
    // The umlaut shows that the file is written as UTF-8. The table follows the paragraph directly
    // because it takes the place of the begin marker.
    EXPECT_TRUE(text.startsWith(QStringLiteral("<p>Grüße 1 Jan 1970 00:00:00</p><table><tr>"))) << saved;
    EXPECT_TRUE(text.endsWith(QLatin1String("</table><hr>"))) << saved;
    EXPECT_TRUE(text.contains(QLatin1String("<td>Ann &lt;b&gt;</td>"))) << saved;
    EXPECT_TRUE(text.contains(QLatin1String("<a href=\"https://shop.example/?a=1&amp;b=2\">"))) << saved;
    // A saved file opens in a browser: other targets are text there.
    EXPECT_TRUE(text.contains(QLatin1String("<td>javascript:alert(1)</td>"))) << saved;
    EXPECT_TRUE(text.contains(QLatin1String("<td>phone:123</td>"))) << saved;
    EXPECT_EQ(box("save chat"), nullptr);
}

TEST_F(ChatDump, ReplacesAnExistingFileAndSavesAnEmptyDumpForAReplyWithoutText)
{
    // The old content is longer than the new, so any byte left over from it would show in the
    // comparison.
    test_support::write_whole(fileName.toStdString(), "an older and longer chat");
    KvoTovani::saveChatToDisk(seam->id, QStringLiteral("c1"));
    KvoTovani::Request* html = request("?chat-html4");
    ASSERT_NE(html, nullptr);
    // This reply has a record but no "__text__" entry. That counts as an empty dump and not as a
    // failure, so the file is replaced by an empty one.
    html->emitData(QtUtils_makeQVariant(QMap<QString, QString>{{"nick", "Ann"}}));
    settle();
    EXPECT_EQ(test_support::read_whole(fileName.toStdString()), "");
    EXPECT_EQ(test_support::list_dir(dir.path()), std::vector<std::string>({"chat.html"}));
}

TEST_F(ChatDump, FailedOrTimedOutRequestSavesNothingAndLogs)
{
    for (const bool timeout : {false, true}) {
        test_support::QtMessageCapture log;
        KvoTovani::saveChatToDisk(seam->id, QStringLiteral("c1"));
        // A guarded pointer, as the request is expected to delete itself once its outcome is out;
        // the check after settle() relies on that.
        QPointer<KvoTovani::Request> html = request("?chat-html4");
        ASSERT_NE(html, nullptr);
        if (timeout)
            html->timeout();
        else
            html->emitError(QStringLiteral("no such chat"));
        settle();
        EXPECT_TRUE(html.isNull());
        EXPECT_TRUE(log.contains(QStringLiteral("Chat dump not received"))) << log.lines().join('\n').toStdString();
        EXPECT_TRUE(test_support::list_dir(dir.path()).empty());
    }
}

TEST_F(ChatDump, WhileTheServerIsAskedTheCursorIsBusyAndAFailureIsSaidInWords)
{
    // The reason alone picks the words. A timeout and a broken connection have sentences of their
    // own, a cancelled request shows no box, and another reason, such as "no such chat", is quoted
    // as the server's answer.
    const struct {
        const char* what;
        bool save;
        const char* reason;
        const char* box;
        const char* words;  // none for a request cancelled as the program or connection ends
    } cases[] = {
        {"a save timed out", true, "Request timeout", "save chat",
         "The chat could not be saved: the server did not answer in time."},
        {"a save refused", true, "no such chat", "save chat",
         "The chat could not be saved: the server answered: no such chat"},
        {"a save cut off", true, "Connection broken", "save chat",
         "The chat could not be saved: the connection to the server was lost."},
        {"an e-mail timed out", false, "Request timeout", "e-mail chat",
         "The chat could not be sent by e-mail: the server did not answer in time."},
        {"a save cancelled", true, "Request cancelled", "save chat", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Checked at the start of each round too, because override cursors stack: one left over
        // from the round before would make the busy check below pass by itself.
        ASSERT_EQ(QApplication::overrideCursor(), nullptr);
        if (c.save)
            KvoTovani::saveChatToDisk(seam->id, QStringLiteral("c1"));
        else
            KvoTovani::sendChatByEmail(seam->id, QStringLiteral("c1"));
        KvoTovani::Request* asked = request(c.save ? "?chat-html4" : "?chat-plain");
        ASSERT_NE(asked, nullptr);
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
        asked->emitError(QString::fromLatin1(c.reason));
        settle();
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        QMessageBox* warning = box(c.box);
        if (c.words) {
            ASSERT_NE(warning, nullptr);
            EXPECT_EQ(warning->text(), QString::fromLatin1(c.words));
        } else {
            EXPECT_EQ(warning, nullptr);
        }
        // Several rounds use the same box name, so a box left open would be taken for the next
        // round's warning.
        closeBoxes();
    }

    // Answered: the save dialog comes without the busy cursor.
    bool busyAtTheDialog = true;
    KvoTovani::setChatFileNameSource([&](const QString&) {
        busyAtTheDialog = QApplication::overrideCursor() != nullptr;
        return fileName;
    });
    saveWith(QStringLiteral("<p>hi</p>"));
    EXPECT_FALSE(busyAtTheDialog);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(test_support::read_whole(fileName.toStdString()), "<p>hi</p>");
}

TEST_F(ChatDump, NothingStartsWithoutALogin)
{
    seam->state->logged_in = false;
    // Counting what was sent shows that neither call put anything on the connection, not even a
    // request that would fail later.
    const qsizetype sent = seam->sent->size();
    KvoTovani::saveChatToDisk(seam->id, QStringLiteral("c1"));
    KvoTovani::sendChatByEmail(seam->id, QStringLiteral("c1"));
    settle();
    EXPECT_EQ(seam->sent->size(), sent);
    EXPECT_FALSE(KvoTovani::dumpChat(nullptr, "save(QString)", "deleteLater()", seam->id, QStringLiteral("c1"),
                                     KvoTovani::DumpHtml));
}

TEST_F(ChatDump, WriteCutByAFileSizeLimitKeepsTheOldFileAndWarns)
{
    const std::string old = "the chat saved before";
    test_support::write_whole(fileName.toStdString(), old);
    const QString text(4096, QLatin1Char('x'));

    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // A write past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write fail with an error that the program can report.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    // Only the soft limit is lowered. Without privileges a lowered hard limit could not be raised
    // again, and the rest of the test run would be stuck with it.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    saveWith(text);
    // The limit goes back before the signal's handling does, so no write can exceed the limit
    // while the signal would end the process. Both are restored before the checks, which may end
    // the test early.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(test_support::read_whole(fileName.toStdString()), old);
    EXPECT_EQ(test_support::list_dir(dir.path()), std::vector<std::string>({"chat.html"}));
    QMessageBox* warning = box("save chat");
    ASSERT_NE(warning, nullptr);
    // The reason is the file's, not that of the write's cancelling.
    EXPECT_TRUE(warning->text().startsWith(
        QStringLiteral("The chat could not be saved to %1: only 1000 of 4096 bytes could be written").arg(fileName)))
        << warning->text().toStdString();
    EXPECT_FALSE(warning->text().contains(QStringLiteral("canceled")));
}

TEST_F(ChatDump, UnderAFileSizeLimitTheConsoleSurvivesAndSaysFileTooLarge)
{
    const std::string old = "the chat saved before";
    test_support::write_whole(fileName.toStdString(), old);
    // In a child, as the console: SIGXFSZ at its default action until the
    // runtime's files start (this process started the rest of the runtime
    // already), then a limit below the chat's size.
    const pid_t child = fork();
    // The limit and the signal handling belong to the process, so the child can change them
    // without undoing anything. What it does to the file is still seen here, as both use the same
    // folder.
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Stays 4 unless the save and its checks run to their end, so an exception is told apart
        // from the other outcomes.
        int code = 4;
        try {
            std::signal(SIGXFSZ, SIG_DFL);
            // Has to come after the default action is set and before the save. If it left the
            // signal at its default, the write would end the child, and the parent would see a
            // signal instead of an exit code.
            bruk::xfile::init();
            const rlimit small{1000, 1000};
            setrlimit(RLIMIT_FSIZE, &small);
            saveWith(QString(4096, QLatin1Char('x')));
            QMessageBox* warning = box("save chat");
            code = !warning ? 2 : warning->text().contains(QStringLiteral("File too large")) ? 0 : 3;
        } catch (...) {
            // Said by the exit code: a child must not go on running tests.
        }
        // Leaves at once, without the exit handlers and static destructors that the child copied
        // from the test program and that are the parent's to run.
        _exit(code);
    }
    int status = 0;
    const QDeadlineTimer limit(std::chrono::seconds(20));
    pid_t ended = 0;
    // Polled rather than waited for, so that a child that hangs makes the test fail after twenty
    // seconds instead of stopping the whole run.
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && !limit.hasExpired())
        QThread::msleep(20);
    if (ended == 0) {
        kill(child, SIGKILL);
        // Collects the killed child, which would otherwise remain as a zombie until the test
        // program ends.
        waitpid(child, &status, 0);
        FAIL() << "the save did not end";
    }
    // Comes before the exit code is read, because WEXITSTATUS means something only for a process
    // that exited by itself.
    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no warning, 3: a warning without the reason, 4: an exception";
    EXPECT_EQ(test_support::read_whole(fileName.toStdString()), old);
    EXPECT_EQ(test_support::list_dir(dir.path()), std::vector<std::string>({"chat.html"}));
}

// What the supporter types in the save dialog: saved under that name in the
// dialog's folder, or refused with a message and typed again.
struct TypedName {
    const char* name;
    const char* typed;
    const char* saved;  // none: refused
};

class ChatDumpTypedName : public ChatDump, public ::testing::WithParamInterface<TypedName> {};

TEST_P(ChatDumpTypedName, IsSavedUnderThatNameOrRefused)
{
    KvoTovani::setChatFileNameSource({});
    const TypedName& row = GetParam();
    QString refusal;
    // Counts the answers given: the first types the row's name, and each later one types "plain",
    // so a refused name still lets the dialog end.
    int step = 0;
    // The refusal comes while the dialog's answer is still running: a timer
    // of its own closes it.
    QTimer closeRefusal;
    closeRefusal.setInterval(10);
    QObject::connect(&closeRefusal, &QTimer::timeout, &closeRefusal, [&] {
        if (auto* warning = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            refusal = warning->text();
            warning->done(QMessageBox::Ok);
        }
    });
    closeRefusal.start();
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, &answer, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        auto* line = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(line, nullptr);
        // A typed name without a folder is taken relative to the dialog's current one, so this
        // puts the file where the test looks for it.
        dialog->setDirectory(QString::fromStdString(dir.path()));
        // First the typed name; once it was refused, a plain one.
        line->setText(step++ == 0 ? QString::fromUtf8(row.typed) : QStringLiteral("plain"));
        static_cast<QDialog*>(dialog)->accept();
    });
    answer.start();
    saveWith(QStringLiteral("<p>hi</p>"));
    answer.stop();
    closeRefusal.stop();

    if (row.saved) {
        EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
        EXPECT_EQ(test_support::list_dir(dir.path()), std::vector<std::string>({row.saved}));
    } else {
        // After the refusal the dialog is still open and takes a second name. Only that one is
        // saved, so nothing of the refused name reaches the folder.
        EXPECT_TRUE(refusal.contains(QStringLiteral("double quote"))) << refusal.toStdString();
        EXPECT_EQ(test_support::list_dir(dir.path()), std::vector<std::string>({"plain.html"}));
    }
}

// Qt's file dialog reads double quotes as marks around separate names, so such text does not stand
// for the one file typed. Single quotes have no such meaning and stay in the name.
INSTANTIATE_TEST_SUITE_P(Names, ChatDumpTypedName,
                         ::testing::Values(TypedName{"QuotedWords", "chat 'q' \"d\"", nullptr},
                                           TypedName{"OneQuotedWord", "\"d\"", nullptr},
                                           TypedName{"SingleQuotes", "chat 'q'", "chat 'q'.html"}),
                         [](const auto& each) { return std::string(each.param.name); });

// The room a disk has left when a chat of 200,000 bytes is saved there: none
// at all, or some, so that the write falls short part way.
struct RoomLeft {
    const char* name;
    int kib;
};

class ChatDumpOnAFullDisk : public ChatDump, public ::testing::WithParamInterface<RoomLeft> {};

TEST_P(ChatDumpOnAFullDisk, KeepsTheOldFileAndSaysThereIsNoSpace)
{
    const std::string folder = dir / "disk";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    test_support::tiny_disk disk(folder, 64);
    // Mounting needs rights that not every machine gives the tests, so the case is skipped there
    // rather than failed.
    if (!disk.available())
        GTEST_SKIP() << "no right to mount a small disk here";
    disk.make_room();
    fileName = QString::fromStdString(folder + "/chat.html");
    const std::string old = "the chat saved before";
    test_support::write_whole(fileName.toStdString(), old);
    // Comes after the old chat is written, which needs room itself. With 24 KiB left, 24,576 of
    // the 200,000 bytes fit at most, so that save breaks off part way.
    disk.leave_room(GetParam().kib);

    saveWith(QString(200000, QLatin1Char('x')));

    EXPECT_EQ(test_support::read_whole(fileName.toStdString()), old);
    // Only the disk's filler and the old chat remain, so the part that could be written was
    // removed again.
    EXPECT_EQ(test_support::list_dir(folder), std::vector<std::string>({".filler", "chat.html"}));
    QMessageBox* warning = box("save chat");
    ASSERT_NE(warning, nullptr);
    EXPECT_TRUE(warning->text().startsWith(QStringLiteral("The chat could not be saved to %1: ").arg(fileName)));
    EXPECT_TRUE(warning->text().endsWith(QStringLiteral(": No space left on device"))) << warning->text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rooms, ChatDumpOnAFullDisk, ::testing::Values(RoomLeft{"None", 0}, RoomLeft{"Some", 24}),
                         [](const auto& room) { return std::string(room.param.name); });

TEST_F(ChatDump, UnwritableFolderWarns)
{
    // The folder does not exist, and saving is not expected to create it.
    fileName = QString::fromStdString(dir / "missing/chat.html");
    saveWith(QStringLiteral("x"));
    EXPECT_NE(box("save chat"), nullptr);
}

TEST_F(ChatDump, CancelledFileChoiceSavesNothing)
{
    // An empty name is how a cancelled dialog reaches the program. That is the supporter's choice
    // and not a failure, so no box appears either.
    fileName.clear();
    saveWith(QStringLiteral("x"));
    EXPECT_TRUE(test_support::list_dir(dir.path()).empty());
    EXPECT_EQ(box("save chat"), nullptr);
}

// The mail link's body as Python's URL library decodes it.
std::string decodedBody(const QString& link)
{
    // A second implementation decodes the link, so a mistake in the encoding cannot cancel itself
    // out. An ampersand left bare in the text would add a field and fail the assertion, a blank
    // sent as a plus would stay a plus, and broken UTF-8 ends the script with an error. The bytes
    // are written unchanged, so line ends arrive as they were.
    const auto decoded =
        test_support::run_process({"/usr/bin/python3", "-c",
                                   "import sys, urllib.parse as u\n"
                                   "url = u.urlsplit(sys.argv[1])\n"
                                   "assert url.scheme == 'mailto' and url.path == '', url\n"
                                   "fields = [f.split('=', 1) for f in url.query.split('&')]\n"
                                   "assert [k for k, v in fields] == ['body'], fields\n"
                                   "sys.stdout.buffer.write(u.unquote(fields[0][1], errors='strict').encode())\n",
                                   link.toStdString()});
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    return decoded.out;
}

TEST_F(ChatDump, EmailCarriesThePlainDumpAsOneArgument)
{
    OpenerStub opener;
    KvoTovani::sendChatByEmail(seam->id, QStringLiteral("c1"));
    EXPECT_EQ(seam->sent->mid(seam->sent->size() - 3), QStringList({"?chat-plain", "0", "c1"}));
    KvoTovani::Request* plain = request("?chat-plain");
    ASSERT_NE(plain, nullptr);
    // What a mail link reserves, letters beyond ASCII and line ends.
    const QString text = QStringLiteral("a&b=c?d#e%f+g h;i,j/k:l@m\r\nÄpfel & Straße \u20ac\r\n<!--BEGIN-->end <x>");
    plain->emitData(reply(text, {{"nick", "Ann & Bob"}}));
    ASSERT_TRUE(waitFor([&] { return !opener.opened().isEmpty(); }));
    // Lets anything still pending run, so that a second opening would be counted by the check that
    // follows.
    settle();

    ASSERT_EQ(opener.opened().size(), 1);
    EXPECT_EQ(opener.argumentCounts(), QStringList({"1"}));
    // The literal is split after the sharp s because a hex escape takes in every hex digit that
    // follows, and the "e" of "Straße" is one. The begin marker has become the table's "Name: Ann
    // & Bob" line with one more line end after it.
    const std::string expected = "a&b=c?d#e%f+g h;i,j/k:l@m\r\n\xc3\x84pfel & Stra\xc3\x9f"
                                 "e \xe2\x82\xac\r\nName: Ann & Bob\n\nend <x>";
    EXPECT_EQ(decodedBody(opener.opened().first()), expected);
    EXPECT_EQ(box("e-mail chat"), nullptr);
}

TEST_F(ChatDump, EmailTooLongForOneArgumentAdvisesSaving)
{
    OpenerStub opener;
    KvoTovani::sendChatByEmail(seam->id, QStringLiteral("c1"));
    KvoTovani::Request* plain = request("?chat-plain");
    ASSERT_NE(plain, nullptr);
    // Linux takes at most 128 KiB in a single argument. These 300 KiB of plain letters exceed that
    // even though none of them needs escaping.
    plain->emitData(reply(QString(300 * 1024, QLatin1Char('a'))));
    settle();
    QMessageBox* warning = box("e-mail chat");
    ASSERT_NE(warning, nullptr);
    EXPECT_TRUE(warning->text().contains(QLatin1String("save the chat"))) << warning->text().toStdString();
    EXPECT_TRUE(opener.opened().isEmpty());
}

// The entries that mail a chat from the window: the chat button's menu for
// the focused tab, the history panel's menu for the selected past chat.
class ChatEmailEntries : public ChatDump {
protected:
    static QAction* entry(const QMenu* menu, const char* text)
    {
        // The text has to match exactly, including an ampersand that marks a shortcut. Null means
        // the menu has no such entry, and callers check for it.
        for (QAction* each : menu->actions()) {
            if (each->text() == QLatin1String(text))
                return each;
        }
        return nullptr;
    }

    // Triggers the entry and answers the dump request as the server would;
    // the body the opener receives is that chat's own text.
    void mailsTheChat(QAction* mail, const QString& chat)
    {
        ASSERT_NE(mail, nullptr);
        // An entry may be enabled only after events have run, and triggering a disabled action
        // does nothing.
        ASSERT_TRUE(waitFor([&] { return mail->isEnabled(); }));
        OpenerStub opener;
        mail->trigger();
        // Searched from the end, as opening chats and loading the history have sent requests
        // before. The chat's id stands two places after the type, and the size is checked before
        // it is read.
        const qsizetype asked = seam->sent->lastIndexOf(QStringLiteral("?chat-plain"));
        ASSERT_GE(asked, 0);
        ASSERT_GT(seam->sent->size(), asked + 2);
        EXPECT_EQ(seam->sent->at(asked + 2), chat);
        KvoTovani::Request* plain = request("?chat-plain");
        ASSERT_NE(plain, nullptr);
        plain->emitData(reply(QStringLiteral("the lines of ") + chat));
        ASSERT_TRUE(waitFor([&] { return !opener.opened().isEmpty(); }));
        EXPECT_EQ(decodedBody(opener.opened().first()), "the lines of " + chat.toStdString());
    }
};

TEST_F(ChatEmailEntries, ChatButtonMailsTheFocusedChat)
{
    makeWindow();
    QAction* mail = entry(button(QStringLiteral("&Chat"))->menu(), "Send the chat by e-mail");
    ASSERT_NE(mail, nullptr);
    EXPECT_FALSE(mail->isEnabled()) << "no chat tab is open";
    openChat(*seam, QStringLiteral("c1"));
    // The chat opened last is expected to have the focus. With two tabs open, an entry that simply
    // took the first chat would mail c1 and fail.
    openChat(*seam, QStringLiteral("c2"));
    mailsTheChat(mail, QStringLiteral("c2"));
}

TEST_F(ChatEmailEntries, HistoryPanelMailsTheSelectedChat)
{
    makeWindow();
    KvoTovani::ChatHistoryWidget* panel = window->getChatHistoryWidget();
    QAction* mail = entry(panel->m_actionsButton->menu(), "Send the chat by e-mail");
    ASSERT_NE(mail, nullptr);
    EXPECT_FALSE(mail->isEnabled()) << "no past chat is selected";

    panel->retrieveClicked();
    ASSERT_TRUE(waitFor([&] { return request("?chat-history-from-to") != nullptr; }));
    QList<QMap<QString, QString>> records;
    // Two records, of which the second gets selected, so that an entry that always took the first
    // row would be noticed.
    for (const char* id : {"h1", "h2"})
        records.append({{"httpSid", id}, {"createdTime", "1"}, {"nick", "Ann"}, {"is_client", "1"}});
    request("?chat-history-from-to")->emitData(QtUtils_makeQVariant(records));
    QAbstractItemModel* model = panel->m_model;
    ASSERT_TRUE(waitFor([&] { return model->rowCount() == 2; }));
    // The row is found by the chat's id under the user role and not by its position, so the test
    // does not depend on how the panel sorts chats with equal times.
    const QModelIndex second = model->match(model->index(0, 0), Qt::UserRole, QStringLiteral("h2")).value(0);
    ASSERT_TRUE(second.isValid());
    panel->findChild<QTreeView*>(QStringLiteral("KvoTovani::ChatHistoryWidget::chatList"))
        ->selectionModel()
        ->select(second, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    mailsTheChat(mail, QStringLiteral("h2"));
}

}  // namespace
}  // namespace gui_test
