/*
 * Judges the settings file at start, keeps a copy of what it held when it is damaged, and reports
 * trouble with it to the supporter. Settling reads and classes the file, copies or renames it
 * where needed, and tells the settings store whether the file is held. The finding then waits in a
 * static until it is taken once, and tellSettingsFileStart() turns it into a log line and a
 * notice. While the program runs, the store's hook brings later trouble here, and one shared flag
 * keeps a row of failed saves down to a single notice.
 */
#include "model/tovani_settings_file.h"

#include "core/qtutils_files.h"
#include "core/qtutils_settings_gate.h"
#include "model/tovani_ui_hooks.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtCore/QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KvoTovani {

namespace {

// Translations are looked up by this context together with the English text, so a change to either
// makes an existing translation miss and the English text show.
const char* const settingsFileContext = "KvoTovani::Connections";

// Qt's INI reader skips a UTF-8 byte order mark at the start.
const QByteArray byteOrderMark("\xEF\xBB\xBF");

// The lines Qt's INI reader takes as the file meant them: blank, a comment
// (";" or "#"), a section head with its closing bracket, or a key with "=".
bool isSettingsText(QByteArray bytes)
{
    if (bytes.startsWith(byteOrderMark))
        bytes.remove(0, byteOrderMark.size());
    // A zero byte is valid UTF-8, so the decoding check below would let it pass.
    if (bytes.contains('\0'))
        return false;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    // The text can be empty here although the file is not: one that holds nothing but the byte
    // order mark.
    if (utf8.hasError() || text.isEmpty())
        return false;
    for (QByteArray line : bytes.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        // A last line cut short, such as "wind" left of "window=1", fails here; one cut after its
        // "=" passes, since the line alone does not show the loss.
        if (line.startsWith('[') ? !line.contains(']') : !line.contains('='))
            return false;
    }
    return true;
}

// Why the "Connections" entries the file holds disagree with their count,
// or "" when they agree.
QString entriesDisagree(const QString& path)
{
    QSettings settings(path, QSettings::IniFormat);
    const int count = settings.beginReadArray(QStringLiteral("Connections"));
    // The array must be closed first: settingsEntries() opens the group "Connections" relative to
    // the current one and would otherwise look inside the array.
    settings.endArray();
    const QList<int> entries = settingsEntries(settings);
    // The entries come sorted, so the last is the largest. Size alone would miss a gap: with a
    // count of 3, entries 1, 2 and 4 have the right size but end at 4. A count of 0 agrees with no
    // entries at all.
    const bool agree = entries.size() == count && (entries.isEmpty() || entries.last() == count);
    if (agree)
        return {};
    return QCoreApplication::translate(settingsFileContext, "its connection list counts %1 but holds %2")
        .arg(count)
        .arg(entries.size());
}

// Names tried for a day's copy before giving up: well above the copies of
// different damages one day can bring.
constexpr int maxDamagedCopyNames = 100;

// Whether the last reported save failed. It outlives the single report, so that
// reportSettingsWrite() can tell a first failure from a repeated one.
struct WriteState {
    bool failing = false;
};

WriteState& writeState()
{
    static WriteState state;
    return state;
}

// Owns one file descriptor and closes it on every way out of a function; a negative one, from a
// failed open, is left alone. It cannot be copied, since two owners would close the same number
// twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

QString tooLargeReason()
{
    return QCoreApplication::translate(settingsFileContext, "it is larger than %1 MiB, which no settings file is")
        .arg(settingsReadLimit / (1024 * 1024));
}

// Reads the regular file at `path` (through links) without blocking on
// anything else that may stand there and without reading past the limit.
SettingsFileState readAt(const QString& path)
{
    using Look = QtUtils::SettingsPathLook::Kind;
    SettingsFileState state;
    const QtUtils::SettingsPathLook file(path);
    state.reason = file.words();
    switch (file.kind()) {
    case Look::Missing:
        return state;
    case Look::Folder:
        state.kind = SettingsFileState::Kind::Folder;
        return state;
    case Look::NotAFile:
        state.kind = SettingsFileState::Kind::NotAFile;
        return state;
    case Look::NotOpened:
        state.kind = SettingsFileState::Kind::NotOpened;
        return state;
    case Look::File:
        break;
    }
    state.kind = SettingsFileState::Kind::Damaged;
    if (file.size() > settingsReadLimit) {
        state.kind = SettingsFileState::Kind::TooLarge;
        state.reason = tooLargeReason();
        return state;
    }
    // One byte past the limit tells a file that grew meanwhile.
    QByteArray bytes(static_cast<qsizetype>(std::max<qint64>(file.size(), 4096)) + 1, Qt::Uninitialized);
    // With an unchanged file of 10000 bytes the buffer holds 10001: the first read can fill 10000,
    // the next one has a byte of room, returns 0 and ends the loop without the buffer growing.
    qsizetype got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got > settingsReadLimit) {
                state.kind = SettingsFileState::Kind::TooLarge;
                state.reason = tooLargeReason();
                return state;
            }
            // The cap lets the buffer reach one byte more than the limit and no further. A buffer
            // of that size, once full, is caught by the check above, so this resize always makes
            // room, and a read never gets a length of 0 that would look like the end of the file.
            bytes.resize(std::min<qsizetype>(bytes.size() * 2, settingsReadLimit + 1));
        }
        const ssize_t n = ::read(file.fd(), bytes.data() + got, static_cast<size_t>(bytes.size() - got));
        // A signal interrupted the read before it delivered anything; the same read is simply
        // tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            state.reason = qt_error_string(errno);
            return state;
        }
        // The end is told by a read of 0 bytes, not by the size seen earlier, so a file that grew
        // or shrank in between is still read to its real end.
        if (n == 0)
            break;
        got += n;
    }
    // The buffer was made uninitialized and is larger than the content; what lies past `got` must
    // not reach the checks or a copy.
    bytes.truncate(got);
    state.bytes = bytes;
    // Whole means no more here than that every byte was read; inspectSettingsFile() judges the
    // content afterwards and may turn it into Damaged.
    state.kind = SettingsFileState::Kind::Whole;
    return state;
}

// Says one finding of the start: a log line and the supporter's notice.
void tellFinding(const QString& logLine, const QString& title, const QString& notice)
{
    qDebug().noquote() << logLine;
    uiHooks().storageNotice(title, notice);
}

// Holds the finding between settleSettingsFile() and takeSettingsFileStart(); empty before the
// first and after the second.
std::optional<SettingsFileStart>& settledStart()
{
    static std::optional<SettingsFileStart> start;
    return start;
}

// Gives `from` the first free one of the damaged copy's names of `path` for
// a day ("<file>.damaged-DATE", then "-2"...), never replacing anything:
// that name, or "" with `error` set.
QString renameToDamagedName(const QByteArray& from, const QString& path, const QDate& day, QString* error)
{
    const QString base = path + QStringLiteral(".damaged-") + day.toString(Qt::ISODate);
    // Starts as "name taken" so that the loop makes its first try. Only that error leads to
    // another name; a different one, such as a missing right to the folder, ends the loop at once.
    // The last name tried ends in "-100".
    int failure = EEXIST;
    for (int turn = 1; failure == EEXIST && turn <= maxDamagedCopyNames; ++turn) {
        const QString name = turn == 1 ? base : base + QStringLiteral("-%1").arg(turn);
        failure = renameWithoutReplacing(from, QFile::encodeName(name));
        if (failure == 0)
            return name;
    }
    *error = failure == EEXIST ? QCoreApplication::translate(settingsFileContext, "every name for it is taken")
                               : qt_error_string(failure);
    return {};
}

// Moves a file too large to read aside, unread, under a damaged copy's name
// in its own folder (the link's target's, so a link stays a link): the
// copy's path, or "" with `error` set.
QString putAside(const QString& path, const QDate& day, QString* error)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    const QByteArray from = QFile::encodeName(target);
    // Opening must not hang or follow anything: O_NONBLOCK returns at once from a pipe without a
    // writer, and O_NOFOLLOW refuses a link that took the place of the resolved path. What was
    // opened is then checked through the descriptor, not by name.
    const Descriptor file(::open(from.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW));
    struct stat seen {};
    if (target.isEmpty() || file.fd() < 0 || ::fstat(file.fd(), &seen) != 0 || !S_ISREG(seen.st_mode)) {
        *error = target.isEmpty() || file.fd() < 0 ? qt_error_string(errno) : QtUtils::whatStandsThere(seen.st_mode);
        return {};
    }
    // The descriptor stays with the file through the rename, so the mode change below needs no
    // second look-up by name.
    const QString name = renameToDamagedName(from, target, day, error);
    // It may hold a password in clear, whatever its mode was.
    if (!name.isEmpty())
        ::fchmod(file.fd(), 0600);
    return name;
}

// What the program's stores found while it runs: a path that is no file
// any more, and the outcome of every save.
void tellSettingsTrouble(const QtUtils::SettingsTrouble& trouble)
{
    // An empty refusal marks the outcome of a save, good or bad; a filled one says what now stands
    // in the file's place.
    if (trouble.refusal.isEmpty()) {
        reportSettingsWrite(trouble.path, trouble.saved, trouble.reason, trouble.locked);
        return;
    }
    tellFinding(QStringLiteral("Settings file %1 is now %2: neither read nor written while the program runs")
                    .arg(trouble.path, trouble.refusal),
                QCoreApplication::translate(settingsFileContext, "Settings not read"),
                QCoreApplication::translate(settingsFileContext,
                                            "In the place of the settings file %1 there is now %2, not a file. It "
                                            "is neither read nor written any more: nothing is saved while the "
                                            "program runs. Remove it, or put the settings file there, and start "
                                            "the program again.")
                    .arg(trouble.path, trouble.refusal));
}

// Whatever the program keeps comes to the supporter in the same words, from
// the start on.
void watchSettingsTrouble()
{
    // The initializer of a static runs once, so the hook is set a single time, whether settle() or
    // a CheckedSettings comes first.
    static const bool watched = [] {
        QtUtils::setSettingsTroubleHook(tellSettingsTrouble);
        return true;
    }();
    Q_UNUSED(watched);
}

SettingsFileStart settle()
{
    watchSettingsTrouble();
    SettingsFileStart start;
    start.path = settingsFilePath();
    start.found = inspectSettingsFile(start.path);
    using Kind = SettingsFileState::Kind;
    switch (start.found.kind) {
    // The file may be repaired only once a copy of its bytes exists. Without one it is held
    // instead, so that no save overwrites the only remaining content.
    case Kind::Damaged:
        start.copy =
            keepDamagedCopy(start.path, start.found.bytes, QDate::currentDate(), &start.error, &start.copiedBefore);
        start.repair = !start.copy.isEmpty();
        start.held = !start.repair;
        break;
    // A successful rename leaves the path free, so saving can go on with a new file; only when the
    // rename fails is the file held.
    case Kind::TooLarge:
        start.copy = putAside(start.path, QDate::currentDate(), &start.error);
        start.held = start.copy.isEmpty();
        break;
    case Kind::NotAFile:
    case Kind::NotOpened:
        start.held = true;
        break;
    // Nothing is held for these. A folder is not held either; tellSettingsFileStart() reports it
    // as a failed save.
    case Kind::Missing:
    case Kind::Whole:
    case Kind::Folder:
        break;
    }
    // The bytes have served; the registry reads through the store.
    start.found.bytes.clear();
    // Readers are kept away only where something unfit to read still stands at the path: no
    // regular file, or a too large one that could not be moved. Both this and the hold are set on
    // every settling, false included, so an earlier value does not linger.
    QtUtils::keepSettingsReadersAway(start.found.kind == Kind::NotAFile ||
                                     (start.found.kind == Kind::TooLarge && start.held));
    QtUtils::setSettingsFileHeld(start.held);
    return start;
}

}  // namespace

QString settingsFilePath()
{
    // For the native format on Linux, QSettings builds this same path from the organisation and
    // application names that CheckedSettings passes. A change to one of the two places needs the
    // same change in the other, or the file inspected is not the file used.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
        QStringLiteral("/QUOR/Kvo Tovani.conf");
}

// Returns 0 or the errno of the step that failed; EEXIST tells renameToDamagedName() to try its
// next name.
int renameWithoutReplacing(const QByteArray& from, const QByteArray& to)
{
    // The kernel checks the new name and renames in one step. A separate test for existence would
    // leave a moment in which another process could create that name and lose its file.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL comes from a file system that does not know the flag, ENOSYS from a kernel without
    // the call. Only these two lead to the fallback; every other error is final.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // Some network file systems refuse the flag; link() fails with EEXIST on
    // any name already there, a dangling link included.
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    ::unlink(from.constData());
    return 0;
}

void settleSettingsFile()
{
    settledStart() = settle();
}

SettingsFileStart takeSettingsFileStart()
{
    std::optional<SettingsFileStart>& settled = settledStart();
    // Settles now when nobody did so before. The finding is copied out before the reset, so it is
    // handed over once, and a further call inspects the file anew.
    SettingsFileStart start = settled ? *settled : settle();
    settled.reset();
    return start;
}

const QStringList& positionalSettingsKeys()
{
    static const QStringList keys{QStringLiteral("protocol"), QStringLiteral("cp_protocol"),
                                  QStringLiteral("trEngine")};
    return keys;
}

// Gives the numbers of the entries that count as connections, ascending. The settings must stand
// at their root group, and do so again on return. Groups "1", "2" and "abc" give 1 and 2; a group
// "3" that holds only "protocol" is left out.
QList<int> settingsEntries(QSettings& settings)
{
    // The values kept per position come again from the server; an entry
    // that holds nothing else is no connection.
    const QStringList& positional = positionalSettingsKeys();
    settings.beginGroup(QStringLiteral("Connections"));
    QList<int> entries;
    for (const QString& group : settings.childGroups()) {
        bool number = false;
        const int entry = group.toInt(&number);
        if (!number || entry <= 0)
            continue;
        settings.beginGroup(group);
        // allKeys() also lists keys of nested groups with their path, so "sub/protocol" is not
        // equal to "protocol" and makes the entry count.
        const QStringList keys = settings.allKeys();
        settings.endGroup();
        if (std::any_of(keys.begin(), keys.end(), [&](const QString& key) { return !positional.contains(key); }))
            entries << entry;
    }
    settings.endGroup();
    // Group names come as text, where "10" stands before "2"; entriesDisagree() relies on the last
    // number being the largest.
    std::sort(entries.begin(), entries.end());
    return entries;
}

SettingsFileState inspectSettingsFile(const QString& path)
{
    SettingsFileState state = readAt(path);
    if (state.kind != SettingsFileState::Kind::Whole)
        return state;
    // Damaged is assumed until all three checks have passed; only then does the kind go back to
    // Whole.
    state.kind = SettingsFileState::Kind::Damaged;
    // The text check would refuse an empty file as well; asking first gives it a reason of its
    // own. An empty file thus counts as damaged, unlike a missing one.
    if (state.bytes.isEmpty()) {
        state.reason = QCoreApplication::translate(settingsFileContext, "it is empty");
    } else if (!isSettingsText(state.bytes)) {
        state.reason = QCoreApplication::translate(settingsFileContext, "it is not readable as settings");
    } else {
        // This check opens the file again by its path through QSettings, so it comes last, after
        // the bytes are known to be readable as settings.
        state.reason = entriesDisagree(path);
        if (state.reason.isEmpty())
            state.kind = SettingsFileState::Kind::Whole;
    }
    return state;
}

QString keepDamagedCopy(const QString& path, const QByteArray& bytes, const QDate& day, QString* error,
                        bool* copiedBefore)
{
    // Returns the empty name that means "no copy", so each failing step can store its reason and
    // leave in one statement. `error` may be null.
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return QString();
    };
    if (copiedBefore)
        *copiedBefore = false;

    // A file that cannot be mended stays damaged at every start: one copy
    // of it is enough.
    const QFileInfo info(path);
    const QDir folder = info.absoluteDir();
    // Copies from any day are looked at, not just those of `day`. Links are left out, so a name
    // that merely points to a file is not taken for a kept copy.
    const QFileInfoList earlier = folder.entryInfoList({info.fileName() + QStringLiteral(".damaged-*")},
                                                       QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& candidate : earlier) {
        // Different sizes rule out equal content without opening the file; only candidates of the
        // same size are read and compared byte by byte.
        if (candidate.size() != bytes.size())
            continue;
        QFile kept(candidate.filePath());
        if (!kept.open(QIODevice::ReadOnly) || kept.readAll() != bytes)
            continue;
        // Made by an older version with the original's mode.
        kept.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (copiedBefore)
            *copiedBefore = true;
        return candidate.filePath();
    }

    // Written whole under a passing name, then given its own without
    // replacing anything there (a dangling link included): a copy is whole
    // or absent. Private whatever the original's mode: it may hold a
    // password in clear. The name carries the process, so that a start
    // after a run that ended mid-copy removes it (QtUtils::GuardedSettings).
    QByteArray passing = QFile::encodeName(path + QStringLiteral(".copy-%1-XXXXXX").arg(::getpid()));
    // mkostemp() replaces the X's in the array itself, so `passing` holds the real name
    // afterwards. The name lies in the folder of `path`, because neither a rename nor a hard link
    // can cross file systems.
    const int fd = ::mkostemp(passing.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(qt_error_string(errno));
    // From here `failure` keeps the first error, and each later step runs only while it is 0.
    int failure = ::fchmod(fd, 0600) == 0 ? 0 : errno;
    if (failure == 0)
        failure = QtUtils::writeWhole(fd, bytes);
    // The content is forced to the disk before the final name is given; otherwise a power cut
    // could leave that name on a file with missing content.
    if (failure == 0 && ::fsync(fd) != 0)
        failure = errno;
    // Closing happens even after a failure, so the descriptor is not leaked; its own error counts
    // only when nothing failed earlier.
    if (::close(fd) != 0 && failure == 0)
        failure = errno;
    QString why = failure != 0 ? qt_error_string(failure) : QString();
    const QString copy = failure == 0 ? renameToDamagedName(passing, path, day, &why) : QString();
    // An empty name covers both a failed write and a failed rename, and `why` holds the reason of
    // whichever it was. The passing file is removed in both cases.
    if (copy.isEmpty()) {
        ::unlink(passing.constData());
        return fail(why);
    }
    return copy;
}

CheckedSettings::CheckedSettings(QSettings::Format format)
    : QtUtils::GuardedSettings(format, QStringLiteral("QUOR"), QStringLiteral("Kvo Tovani"))
{
    watchSettingsTrouble();
}

void tellSettingsFileStart(const SettingsFileStart& start)
{
    using Kind = SettingsFileState::Kind;
    const QString& path = start.path;
    const QString& reason = start.found.reason;
    const char* context = settingsFileContext;
    const QString damaged = QCoreApplication::translate(context, "Settings damaged");
    switch (start.found.kind) {
    case Kind::Missing:
    case Kind::Whole:
        return;
    // Reporting it as a failed save also sets the shared flag, so the next save that fails on the
    // same folder brings no second notice.
    case Kind::Folder:
        // Nothing can be copied or saved there: said now, before any change.
        reportSettingsWrite(path, false);
        return;
    case Kind::NotAFile:
        tellFinding(
            QStringLiteral("Settings file %1 is %2: neither read nor written while the program runs").arg(path, reason),
            QCoreApplication::translate(context, "Settings not read"),
            QCoreApplication::translate(context,
                                        "In the place of the settings file %1 there is %2, not a file. It is "
                                        "neither read nor written: the program starts without its settings, "
                                        "and nothing is saved while it runs. Remove it, or put the settings "
                                        "file there, and start the program again.")
                .arg(path, reason));
        return;
    case Kind::NotOpened:
        tellFinding(QStringLiteral("Settings file %1 not read: it could not be opened (%2) - nothing is saved to it "
                                   "while the program runs")
                        .arg(path, reason),
                    QCoreApplication::translate(context, "Settings not read"),
                    QCoreApplication::translate(context,
                                                "The settings file %1 could not be opened (%2). It is left as it "
                                                "is: the program starts without its settings, and nothing is saved "
                                                "to it while it runs. Give yourself the right to read and write it, "
                                                "and start the program again.")
                        .arg(path, reason));
        return;
    case Kind::TooLarge:
        // Held means that the rename failed, and then `error` says why; otherwise `copy` holds the
        // new name.
        if (start.held) {
            tellFinding(QStringLiteral("Settings file %1 not read (%2), and not put aside: %3 - nothing is saved to "
                                       "it while the program runs")
                            .arg(path, reason, start.error),
                        damaged,
                        QCoreApplication::translate(context,
                                                    "The settings file %1 was not read (%2), and it could not be put "
                                                    "aside: %3. The program starts without its settings, and nothing "
                                                    "is saved while it runs.")
                            .arg(path, reason, start.error));
            return;
        }
        tellFinding(QStringLiteral("Settings file %1 not read (%2), put aside as %3").arg(path, reason, start.copy),
                    damaged,
                    QCoreApplication::translate(context,
                                                "The settings file %1 was not read (%2). It is kept, unread, as %3, "
                                                "and the program starts without it. It may hold a password in clear: "
                                                "only you can read it; delete it once you no longer need it.")
                        .arg(path, reason, start.copy));
        return;
    case Kind::Damaged:
        break;
    }
    if (start.held) {
        tellFinding(QStringLiteral("Settings file %1 damaged (%2), no copy could be kept: %3 - nothing is saved to it "
                                   "while the program runs")
                        .arg(path, reason, start.error),
                    damaged,
                    QCoreApplication::translate(context,
                                                "The settings file %1 could not be read whole (%2), and no copy of it "
                                                "could be kept: %3. So that nothing more of it is lost, nothing is "
                                                "saved to it while the program runs: changes to the connections, the "
                                                "passwords it holds, window sizes, the language and every other "
                                                "setting are not saved.")
                        .arg(path, reason, start.error));
        return;
    }
    const QString kept = start.copiedBefore
        ? QCoreApplication::translate(context, "A copy of it was kept before as %1.").arg(start.copy)
        : QCoreApplication::translate(context, "A copy of it is kept as %1.").arg(start.copy);
    // The three values go in through one arg() call, which replaces the placeholders in a single
    // pass. With chained calls, a "%2" inside a path or in `kept` would be taken for a
    // placeholder.
    tellFinding(QStringLiteral("Settings file %1 damaged (%2), a copy is kept as %3").arg(path, reason, start.copy),
                damaged,
                QCoreApplication::translate(context,
                                            "The settings file %1 could not be read whole (%2). %3 The connections it "
                                            "still holds are kept. The copy may hold a password in clear: only you "
                                            "can read it; delete it once you no longer need it.")
                    .arg(path, reason, kept));
}

// Tells only changes between saving and failing. The outcomes failed, failed, saved, failed give a
// notice, nothing, a log line and a notice again.
void reportSettingsWrite(const QString& path, bool written, const QString& why, bool locked)
{
    WriteState& state = writeState();
    if (written) {
        if (state.failing)
            qDebug().noquote() << "Settings saved again to" << path;
        state.failing = false;
        return;
    }
    // Further failures stay silent until a save succeeds, even when their cause is a different
    // one.
    if (state.failing)
        return;
    // Set before the notice goes out, so a failure reported while the notice is being handled does
    // not raise another.
    state.failing = true;
    if (locked) {
        qDebug().noquote() << QStringLiteral("Settings not saved: %1 is locked (%2)").arg(path, why);
        uiHooks().storageNotice(
            QCoreApplication::translate(settingsFileContext, "Settings not saved"),
            QCoreApplication::translate(settingsFileContext,
                                        "Settings not saved: %1 is locked (%2). Changes are kept while the program "
                                        "runs and saved at the next change once the lock is gone.")
                .arg(path, why));
        return;
    }
    // The caller's reason comes first. Without one, the path is looked at for a folder, and only
    // then does the general wording serve.
    const QString reason = !why.isEmpty() ? why
        : QFileInfo(path).isDir()
        ? QCoreApplication::translate(settingsFileContext, "a folder of that name is in its place")
        : QCoreApplication::translate(settingsFileContext, "the file could not be written (a full or read-only disk?)");
    qDebug().noquote() << "Settings not saved to" << path << "-" << reason;
    uiHooks().storageNotice(
        QCoreApplication::translate(settingsFileContext, "Settings not saved"),
        QCoreApplication::translate(settingsFileContext,
                                    "The settings could not be saved to %1: %2. Changes are kept while the "
                                    "program runs and saved again at the next change.")
            .arg(path, reason));
}

}  // namespace KvoTovani
