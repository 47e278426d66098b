// The sibling launcher against a fake sibling in Python that records its
// argument vector and writes status lines into the notification pipe.
#include "core/qtutils_kvorivet.h"

#include "qt_wait.h"
#include "support/qt_message_capture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

struct Outcome {
    QStringList codes;
    QList<QList<bool>> statuses;
    std::optional<bool> done;
};

class KvoRivetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        m_saved_tmpdir = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_temp.filePath(QStringLiteral("tmp"))));
        ASSERT_TRUE(QDir().mkpath(m_temp.filePath(QStringLiteral("tmp"))));
        qputenv("FAKE_SIBLING_RECORD", QFile::encodeName(record()));
    }
    void TearDown() override
    {
        qputenv("TMPDIR", m_saved_tmpdir);
        qunsetenv("FAKE_SIBLING_LINES");
        qunsetenv("FAKE_SIBLING_RECORD");
    }

    QString record() const { return m_temp.filePath(QStringLiteral("argv.json")); }
    QStringList leftovers() const
    {
        return QDir(m_temp.filePath(QStringLiteral("tmp")))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    // The program the launcher writes is a one-line stub naming the fake
    // sibling in the source tree: the kernel reads it while starting it, so
    // a sibling that begins late on a busy machine does not find its
    // program gone with the launcher's private folder.
    static QByteArray fake_sibling()
    {
        return QByteArrayLiteral("#!/usr/bin/env -S /usr/bin/python3 " TEST_SOURCE_DIR "/qtutils/fake_sibling.py\n");
    }

    // Starts the launcher, configured by the caller, and waits for done().
    // A sibling started on a busy machine may take long to open the pipe:
    // unless a case is about giving up, the launcher waits for it as long
    // as the test does, which is far longer than a sibling ever takes.
    Outcome run(const QByteArray& program, const std::function<void(QtUtils::KvoRivet&)>& configure,
                std::chrono::milliseconds pipe_timeout = std::chrono::minutes(2))
    {
        Outcome outcome;
        auto* launcher = new QtUtils::KvoRivet(program);
        QObject::connect(launcher, &QtUtils::KvoRivet::code, [&](const QString& code) { outcome.codes.append(code); });
        QObject::connect(launcher, &QtUtils::KvoRivet::status, [&](bool a, bool b, bool c) {
            outcome.statuses.append({a, b, c});
        });
        QObject::connect(launcher, &QtUtils::KvoRivet::done, [&](bool ok) { outcome.done = ok; });
        configure(*launcher);
        launcher->setPipeOpenTimeout(pipe_timeout);
        QPointer<QtUtils::KvoRivet> alive(launcher);
        launcher->start();
        const int bound_ms = int(pipe_timeout.count()) + 20000;
        EXPECT_TRUE(qt_test::waitUntil([&] { return outcome.done.has_value(); }, bound_ms));
        EXPECT_TRUE(qt_test::waitUntil([&] { return alive.isNull(); }, bound_ms));
        return outcome;
    }

    QStringList recorded_argv() const
    {
        QFile file(record());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList argv;
        for (const QJsonValue word : QJsonDocument::fromJson(file.readAll()).array())
            argv.append(word.toString());
        return argv;
    }

    QTemporaryDir m_temp;
    QByteArray m_saved_tmpdir;
};

TEST_F(KvoRivetTest, ArgumentsArriveUnchangedAndCodesEndTheRun)
{
    qputenv("FAKE_SIBLING_LINES", "junk\\n6 3\\n6 16\\n6 -1\\n1 123456\\n32768 0\\n1 999\\n");
    const QStringList added = {QStringLiteral("--username"), QStringLiteral("two words"), QStringLiteral("say \"hi\""),
                               QStringLiteral("it's"),       QStringLiteral("$HOME;`x`"), QString()};
    const Outcome outcome = run(fake_sibling(), [&](QtUtils::KvoRivet& launcher) {
        launcher.addArg(added[0], added[1]);
        for (qsizetype i = 2; i < added.size(); ++i)
            launcher.addArg(added[i]);
        launcher.addRawArgs(QStringLiteral("--raw \"a b\" c"));
    });
    EXPECT_EQ(outcome.codes, QStringList{QStringLiteral("123456")});
    EXPECT_EQ(outcome.statuses, (QList<QList<bool>>{{true, true, false}, {true, true, false}}));
    EXPECT_EQ(outcome.done, true);

    const QStringList argv = recorded_argv();
    ASSERT_EQ(argv.size(), 1 + 1 + added.size() + 3 + 2);
    EXPECT_TRUE(argv[0].endsWith(QStringLiteral("/KvoRivet")));
    EXPECT_EQ(argv[1], QStringLiteral("--wait-for-exit"));
    EXPECT_EQ(argv.mid(2, added.size()), added);
    EXPECT_EQ(argv.mid(2 + added.size(), 3),
              (QStringList{QStringLiteral("--raw"), QStringLiteral("a b"), QStringLiteral("c")}));
    EXPECT_EQ(argv.at(argv.size() - 2), QStringLiteral("--notification-file"));
    EXPECT_TRUE(argv.last().endsWith(QStringLiteral("/fifo")));
    EXPECT_EQ(QFileInfo(argv.last()).path(), QFileInfo(argv[0]).path());
    EXPECT_EQ(leftovers(), QStringList());
}

TEST_F(KvoRivetTest, RawTextsAreSplitWithoutExpansion)
{
    const struct {
        const char* raw;
        QStringList words;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"-a  -b", {"-a", "-b"}},
        {"\"two words\" x", {"two words", "x"}},
        {"$HOME `id` ;|&", {"$HOME", "`id`", ";|&"}},
        {"say \"\"\"hi\"\"\"", {"say", "\"hi\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        QFile::remove(record());
        qputenv("FAKE_SIBLING_LINES", "1 1\\n");
        run(fake_sibling(), [&](QtUtils::KvoRivet& launcher) { launcher.addRawArgs(QString::fromUtf8(c.raw)); });
        const QStringList argv = recorded_argv();
        ASSERT_GE(argv.size(), 4);
        EXPECT_EQ(argv.mid(2, argv.size() - 4), c.words);
    }
}

TEST_F(KvoRivetTest, EndOfStreamWithoutCodeIsNotOk)
{
    qputenv("FAKE_SIBLING_LINES", "6 3\\n1");
    const Outcome outcome = run(fake_sibling(), [](QtUtils::KvoRivet&) {});
    EXPECT_EQ(outcome.statuses, (QList<QList<bool>>{{true, true, false}}));
    EXPECT_TRUE(outcome.codes.isEmpty());
    EXPECT_EQ(outcome.done, false);
    EXPECT_EQ(leftovers(), QStringList());
}

TEST_F(KvoRivetTest, SiblingThatNeverOpensThePipeGivesUp)
{
    qputenv("FAKE_SIBLING_LINES", "never-open");
    const Outcome outcome = run(
        fake_sibling(), [](QtUtils::KvoRivet&) {}, std::chrono::milliseconds(1000));
    // The launcher gives up on the pipe, not on the sibling it started: on a
    // loaded machine the sibling may begin only after that second.
    EXPECT_TRUE(qt_test::waitUntil([this] { return QFile::exists(record()); }, 120000));
    EXPECT_EQ(outcome.done, false);
    EXPECT_TRUE(outcome.codes.isEmpty());
    EXPECT_EQ(leftovers(), QStringList());
}

TEST_F(KvoRivetTest, ProgramThatCannotRunGivesUp)
{
    const Outcome outcome = run(
        "not a program", [](QtUtils::KvoRivet&) {}, std::chrono::milliseconds(1000));
    EXPECT_EQ(outcome.done, false);
    EXPECT_EQ(leftovers(), QStringList());
}

TEST_F(KvoRivetTest, UnusableTemporaryDirectoryGivesUp)
{
    for (const QString& tmp :
         {m_temp.filePath(QStringLiteral("missing")), m_temp.filePath(QStringLiteral("argv.json"))}) {
        SCOPED_TRACE(tmp.toStdString());
        QFile(record()).open(QIODevice::WriteOnly);
        qputenv("TMPDIR", QFile::encodeName(tmp));
        test_support::QtMessageCapture messages;
        const Outcome outcome = run(fake_sibling(), [](QtUtils::KvoRivet&) {});
        EXPECT_EQ(outcome.done, false);
        EXPECT_TRUE(messages.contains(QStringLiteral("KvoRivet: no private folder")));
    }
}

}  // namespace
