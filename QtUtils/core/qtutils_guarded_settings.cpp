#include "core/qtutils_guarded_settings.h"

#include "core/qtutils_files.h"
#include "core/qtutils_settings_gate.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QEvent>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMap>
#include <QtCore/QStandardPaths>
#include <QtCore/QStringList>
#include <QtCore/QSysInfo>
#include <QtCore/QVariant>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace QtUtils {

namespace {

const char* const settingsContext = "QtUtils::Settings";

SettingsTroubleHook& troubleHook()
{
    static SettingsTroubleHook hook;
    return hook;
}

void tell(const SettingsTrouble& trouble)
{
    if (troubleHook())
        troubleHook()(trouble);
}

bool& readersAway()
{
    static bool away = false;
    return away;
}

// Holds every writer and keeps every reader away for the rest of the run.
void refuse(const QString& path, const QString& refusal)
{
    const bool told = readersAway();
    keepSettingsReadersAway(true);
    setSettingsFileHeld(true);
    if (!told)
        tell({path, refusal, true, {}, false});
}

// The names a save gives the file beside it for a while,
// "<file>.<purpose>-<pid>-<n>": a run that ended leaves them to the next.
const char* const passingPurposes[] = {"saving", "check", "expect", "copy"};

QByteArray passingName(const QByteArray& target, const char* purpose)
{
    static unsigned turn = 0;
    return target + '.' + purpose + '-' + QByteArray::number(::getpid()) + '-' + QByteArray::number(++turn);
}

bool processGone(qint64 pid)
{
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Copies the regular file `from` to the new name `to`, readable by its owner
// only (it may hold a password in clear): 0, or the failure's errno.
int copyFile(const QByteArray& from, const QByteArray& to)
{
    const int in = ::open(from.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (in < 0)
        return errno;
    struct stat seen {};
    if (::fstat(in, &seen) != 0 || !S_ISREG(seen.st_mode)) {
        ::close(in);
        return EINVAL;
    }
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        const int failure = errno;
        ::close(in);
        return failure;
    }
    int failure = 0;
    QByteArray block(64 * 1024, Qt::Uninitialized);
    while (failure == 0) {
        const ssize_t got = ::read(in, block.data(), static_cast<size_t>(block.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            failure = errno;
        if (got <= 0)
            break;
        failure = writeWhole(out, block.left(got));
    }
    if (failure == 0 && ::fsync(out) != 0)
        failure = errno;
    if (::close(out) != 0 && failure == 0)
        failure = errno;
    ::close(in);
    if (failure != 0)
        ::unlink(to.constData());
    return failure;
}

// A second name for the file at `target` beside it, for a while: a hard
// link, or where the file system has none (FAT, exFAT, some network shares)
// a copy. "" when neither could be made (`failure` says why).
QByteArray secondName(const QByteArray& target, const char* purpose, int* failure)
{
    *failure = EEXIST;
    for (int tries = 0; tries < 100 && *failure == EEXIST; ++tries) {
        const QByteArray name = passingName(target, purpose);
        *failure = ::link(target.constData(), name.constData()) == 0 ? 0 : errno;
        if (*failure != 0 && *failure != EEXIST)
            *failure = copyFile(target, name);
        if (*failure == 0)
            return name;
    }
    return {};
}

using Values = QMap<QString, QVariant>;

// Every key of the file, not those of the organisation's or the system's
// files; `settings` has no group open.
Values valuesOf(const QSettings& settings)
{
    Values values;
    for (const QString& key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}

// What the file at `name` holds, read by Qt; false when it could not be.
bool readBack(const QByteArray& name, Values* values)
{
    const QSettings reread(QFile::decodeName(name), QSettings::IniFormat);
    *values = valuesOf(reread);
    return reread.status() == QSettings::NoError;
}

// One value as a save writes it and a read gives it back: a number or a
// one-item list comes back as text, an empty list as nothing.
QString asWritten(const QVariant& value)
{
    if (!value.isValid())
        return {};
    if (value.typeId() == QMetaType::QStringList || value.typeId() == QMetaType::QVariantList) {
        const QStringList items = value.toStringList();
        return items.size() == 1 ? items.front() : items.join(QChar(0x1f));
    }
    return value.toString();
}

bool sameValue(const QVariant& held, const QVariant& back)
{
    return held.typeId() == back.typeId() ? held == back : asWritten(held) == asWritten(back);
}

// Written last to a file that checks values: a file cut short (a full disk,
// a file-size limit: Qt does not always notice) ends before it.
const QString endKey = QStringLiteral("~end~/~end~");

// What Qt reads back of `values` once it wrote them, in `written`: written
// under one passing name beside `target` (private from the start: they may
// hold a password in clear) and read under another, so that Qt's cache of
// the first does not answer. False when that could not be made whole.
bool writtenForm(const QByteArray& target, const Values& values, Values* written)
{
    const QByteArray first = passingName(target, "expect");
    const QByteArray second = passingName(target, "expect");
    const int fd = ::open(first.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    bool made = false;
    {
        QSettings writer(QFile::decodeName(first), QSettings::IniFormat);
        for (auto at = values.begin(); at != values.end(); ++at)
            writer.setValue(at.key(), *at);
        writer.setValue(endKey, true);
        writer.sync();
        made = writer.status() == QSettings::NoError;
    }
    made = made && ::rename(first.constData(), second.constData()) == 0 && readBack(second, written) &&
        written->take(endKey) == QStringLiteral("true");
    ::unlink(first.constData());
    ::unlink(second.constData());
    return made;
}

// Whether `found`, read back from the file written, holds what Qt writes
// for `wanted`: every key, and each value as it is held or, for a value Qt
// changes in writing (half a surrogate pair), as Qt writes it alone.
bool holdsWhatQtWrites(const QByteArray& target, const Values& wanted, const Values& found)
{
    if (wanted.keys() != found.keys())
        return false;
    Values changed;
    for (auto at = wanted.begin(); at != wanted.end(); ++at) {
        if (!sameValue(*at, found.value(at.key())))
            changed.insert(at.key(), *at);
    }
    if (changed.isEmpty())
        return true;
    Values written;
    if (!writtenForm(target, changed, &written))
        return false;
    for (auto at = written.begin(); at != written.end(); ++at) {
        if (*at != found.value(at.key()))
            return false;
    }
    return written.keys() == changed.keys();
}

QString notWhole(qsizetype found, qsizetype wanted)
{
    return QCoreApplication::translate(settingsContext,
                                       "the file could not be written whole (%1 of %2 values; a full disk or a file "
                                       "size limit?)")
        .arg(found)
        .arg(wanted);
}

// Why the file just saved at `target` is not what the store at `path` holds,
// or "".
QString shortOf(const QString& path, QSettings::Format format, const QByteArray& target)
{
    struct stat seen {};
    if (::stat(target.constData(), &seen) == 0 && seen.st_size > settingsReadLimit)
        return QCoreApplication::translate(settingsContext,
                                           "it would be larger than %1 MiB, more than the program reads at its start")
            .arg(settingsReadLimit / (1024 * 1024));
    // Read under a name of its own: Qt's cache of the path would answer
    // with what was meant, not with what was written.
    int failure = 0;
    const QByteArray check = secondName(target, "check", &failure);
    if (check.isEmpty())
        return QCoreApplication::translate(settingsContext, "it could not be read back to check that it is whole (%1)")
            .arg(qt_error_string(failure));
    Values found;
    const bool read = readBack(check, &found);
    ::unlink(check.constData());
    // What the store holds now, as Qt's cache of the path keeps it.
    const Values wanted = valuesOf(QSettings(path, format));
    if (read && holdsWhatQtWrites(target, wanted, found))
        return {};
    return notWhole(
        std::count_if(found.keyBegin(), found.keyEnd(), [&](const QString& key) { return wanted.contains(key); }),
        wanted.size());
}

// QLockFile takes a lock as left behind past this age, or when its process
// on this machine is gone.
constexpr time_t leftLockSeconds = 30;

// Whether the program that wrote the lock open at `fd` ("PID\nAPPNAME\n
// HOSTNAME\n..." as QLockFile writes it) ran on this machine and ended.
bool writerGone(int fd)
{
    char text[512];
    const ssize_t got = ::pread(fd, text, sizeof text, 0);
    if (got <= 0)
        return false;
    const QList<QByteArray> lines = QByteArray(text, got).split('\n');
    bool number = false;
    const qint64 pid = lines.value(0).toLongLong(&number);
    const QString host = QString::fromUtf8(lines.value(2));
    return number && (host.isEmpty() || host == QSysInfo::machineHostName()) && processGone(pid);
}

// Removes the lock file `lock`, seen as `seen`, when a program that ended
// left it: nobody holds it, and its writer is gone or it is older than a
// lock is kept. Another user's too: the folder is the user's, the file
// need not be (QLockFile opens it to write before it removes it, which the
// user may not). True when removed.
bool removeLeftLock(const QByteArray& lock, const struct stat& seen)
{
    const int fd = ::open(lock.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    bool gone = false;
    if (fd >= 0) {
        struct stat opened {};
        const bool same = ::fstat(fd, &opened) == 0 && opened.st_dev == seen.st_dev && opened.st_ino == seen.st_ino;
        // A program that holds it keeps it locked.
        if (!same || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return false;
        }
        gone = writerGone(fd);
    }
    bool removed = false;
    if (gone || std::time(nullptr) - seen.st_mtime > leftLockSeconds) {
        struct stat still {};
        removed = ::lstat(lock.constData(), &still) == 0 && still.st_dev == seen.st_dev &&
            still.st_ino == seen.st_ino && ::unlink(lock.constData()) == 0;
    }
    if (fd >= 0)
        ::close(fd);
    return removed;
}

struct LockSeen {
    dev_t device = 0;
    ino_t inode = 0;
    qint64 modifiedNs = 0;
    bool operator==(const LockSeen&) const = default;
};

LockSeen lockSeen(const struct stat& seen)
{
    return {seen.st_dev, seen.st_ino, qint64(seen.st_mtim.tv_sec) * 1000000000 + seen.st_mtim.tv_nsec};
}

// Locks found held past the wait, by lock path: not waited for again while
// they stay.
std::map<QByteArray, LockSeen>& heldLocks()
{
    static std::map<QByteArray, LockSeen> held;
    return held;
}

// What is in the way of Qt's lock at `lockPath`, in words for the user, or
// "" when nothing is (no lock there, one left behind and removed, or one
// that came free within `wait`).
QString lockInTheWay(const QString& lockPath, std::chrono::milliseconds wait)
{
    const QByteArray lock = QFile::encodeName(lockPath);
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
        struct stat seen {};
        // Nothing there; or nothing to be seen, where Qt's own open fails
        // at once.
        if (::lstat(lock.constData(), &seen) != 0)
            return {};
        if (!S_ISREG(seen.st_mode))
            return QCoreApplication::translate(settingsContext, "in the place of its lock %1 there is %2")
                .arg(lockPath, whatStandsThere(seen.st_mode));
        const QString held = QCoreApplication::translate(settingsContext,
                                                         "its lock %1 is held by another program, or was left by one "
                                                         "that ended where it cannot be removed")
                                 .arg(lockPath);
        const auto known = heldLocks().find(lock);
        if (known != heldLocks().end() && known->second == lockSeen(seen))
            return held;
        if (removeLeftLock(lock, seen))
            continue;
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) {
            if (wait.count() > 0)
                heldLocks()[lock] = lockSeen(seen);
            return held;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(100)));
    }
}

// Puts back the file as it was before a save that fell short, or removes
// the new one where there was none: what became of it, in words.
QString undo(bool ours, bool existed, const QByteArray& kept, int keptFailure, const QByteArray& target,
             const QByteArray& now)
{
    // An explicit sync of the store replaced it before anything was kept.
    if (!ours)
        return QCoreApplication::translate(settingsContext, "and the one before was not kept");
    if (!existed)
        return ::unlink(now.constData()) == 0
            ? QCoreApplication::translate(settingsContext, "so it was removed: there was none before")
            : QCoreApplication::translate(settingsContext, "and it could not be removed (%1)")
                  .arg(qt_error_string(errno));
    if (kept.isEmpty())
        return QCoreApplication::translate(settingsContext, "and the one before could not be kept (%1)")
            .arg(qt_error_string(keptFailure));
    if (::rename(kept.constData(), target.constData()) != 0)
        return QCoreApplication::translate(settingsContext, "and the one before could not be put back (%1)")
            .arg(qt_error_string(errno));
    return QCoreApplication::translate(settingsContext, "so the one before is kept");
}

QString lockPathOf(const QString& path)
{
    return path + QStringLiteral(".lock");
}

// Removes the passing names that runs which ended left beside the file at
// `path`, once a run.
void removeLeftCopies(const QString& path)
{
    static std::set<QString> done;
    if (!done.insert(path).second)
        return;
    const QFileInfo file(path);
    const QString prefix = file.fileName() + QLatin1Char('.');
    const QDir folder = file.absoluteDir();
    for (const QString& name : folder.entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden)) {
        const QStringList parts = name.mid(prefix.size()).split(QLatin1Char('-'));
        bool number = false;
        const qint64 pid = parts.value(1).toLongLong(&number);
        const bool passing = std::any_of(std::begin(passingPurposes), std::end(passingPurposes),
                                         [&](const char* purpose) { return parts.front() == QLatin1String(purpose); });
        if (parts.size() < 3 || !passing || !number || !processGone(pid))
            continue;
        const QByteArray left = QFile::encodeName(folder.filePath(name));
        struct stat seen {};
        if (::lstat(left.constData(), &seen) == 0 && S_ISREG(seen.st_mode))
            ::unlink(left.constData());
    }
}

}  // namespace

QString userSettingsPath(const QString& organisation, const QString& application)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') + organisation +
        QLatin1Char('/') + application + QStringLiteral(".conf");
}

QString whatStandsThere(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QCoreApplication::translate(settingsContext, "a named pipe (FIFO)");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QCoreApplication::translate(settingsContext, "a device");
    if (S_ISSOCK(mode))
        return QCoreApplication::translate(settingsContext, "a socket");
    if (S_ISDIR(mode))
        return QCoreApplication::translate(settingsContext, "a folder");
    if (S_ISLNK(mode))
        return QCoreApplication::translate(settingsContext, "a link");
    return QCoreApplication::translate(settingsContext, "no regular file");
}

SettingsPathLook::SettingsPathLook(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat seen {};
    // Missing, or a link to nothing: the first save makes it (through the
    // link, which stays).
    if (::stat(name.constData(), &seen) != 0)
        return;
    if (S_ISDIR(seen.st_mode)) {
        m_kind = Kind::Folder;
        return;
    }
    m_kind = Kind::NotAFile;
    if (!S_ISREG(seen.st_mode)) {
        m_words = whatStandsThere(seen.st_mode);
        return;
    }
    m_fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // Not read is no damage: the file may be whole, only not ours to read.
    if (m_fd < 0 || ::fstat(m_fd, &seen) != 0) {
        m_kind = Kind::NotOpened;
        m_words = qt_error_string(errno);
        return;
    }
    // Whatever was put there after the look above.
    if (!S_ISREG(seen.st_mode)) {
        m_words = whatStandsThere(seen.st_mode);
        return;
    }
    m_kind = Kind::File;
    m_size = seen.st_size;
}

SettingsPathLook::~SettingsPathLook()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString settingsPathRefusal(const QString& path)
{
    const SettingsPathLook look(path);
    return look.kind() == SettingsPathLook::Kind::NotAFile ? look.words() : QString();
}

void keepSettingsReadersAway(bool away)
{
    readersAway() = away;
    if (away) {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
        QSettings::setDefaultFormat(QSettings::IniFormat);
    } else {
        QSettings::setDefaultFormat(QSettings::NativeFormat);
    }
}

bool settingsLockFree(const QString& path)
{
    const QString inTheWay = lockInTheWay(lockPathOf(path), settingsLockWait);
    if (inTheWay.isEmpty())
        return true;
    tell({path, {}, false, inTheWay, true});
    return false;
}

void setSettingsTroubleHook(SettingsTroubleHook hook)
{
    troubleHook() = std::move(hook);
}

GuardedSettings::Seen GuardedSettings::seenAt(const QString& path)
{
    Seen seen;
    struct stat found {};
    if (::stat(QFile::encodeName(path).constData(), &found) != 0)
        return seen;
    seen.exists = true;
    seen.device = found.st_dev;
    seen.inode = found.st_ino;
    seen.size = found.st_size;
    seen.modifiedNs = qint64(found.st_mtim.tv_sec) * 1000000000 + found.st_mtim.tv_nsec;
    return seen;
}

QSettings::Format GuardedSettings::lookAt(QSettings::Format format, const QString& organisation,
                                          const QString& application)
{
    if (readersAway())
        return QSettings::IniFormat;
    // Qt reads the organisation's file of the user scope as well.
    const QString organisationPath = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
        QLatin1Char('/') + organisation + QStringLiteral(".conf");
    for (const QString& path : {userSettingsPath(organisation, application), organisationPath}) {
        const QString refusal = settingsPathRefusal(path);
        if (!refusal.isEmpty()) {
            refuse(path, refusal);
            return QSettings::IniFormat;
        }
    }
    return format;
}

GuardedSettings::GuardedSettings(QSettings::Format format, const QString& organisation, const QString& application)
    : QSettings(lookAt(format, organisation, application), QSettings::UserScope, organisation, application)
{
    if (!readersAway())
        removeLeftCopies(fileName());
}

GuardedSettings::GuardedSettings(const QString& organisation, const QString& application)
    : GuardedSettings(QSettings::defaultFormat(), organisation, application)
{
}

GuardedSettings::~GuardedSettings()
{
    // A change posts one request for Qt's save; a store that only read has
    // none and writes nothing.
    QCoreApplication::sendPostedEvents(this, QEvent::UpdateRequest);
}

bool GuardedSettings::event(QEvent* event)
{
    if (event->type() != QEvent::UpdateRequest)
        return QSettings::event(event);
    save();
    return true;
}

void GuardedSettings::save()
{
    const QString path = fileName();
    if (readersAway())
        return;
    const QString refusal = settingsPathRefusal(path);
    if (!refusal.isEmpty()) {
        refuse(path, refusal);
        return;
    }
    // A lock that a program which ended left there would hold Qt's save for
    // good; one that another program holds Qt waits for.
    lockInTheWay(lockPathOf(path), std::chrono::milliseconds(0));
    const Seen before = seenAt(path);
    // Qt's save replaces the link's target, not the link.
    const QByteArray target =
        before.exists ? QFile::encodeName(QFileInfo(path).canonicalFilePath()) : QFile::encodeName(path);
    int keptFailure = 0;
    const QByteArray kept = before.exists ? secondName(target, "saving", &keptFailure) : QByteArray();
    sync();
    const Seen after = seenAt(path);
    // This save wrote the file, or an explicit sync of the object did before.
    const bool ours = after != before;
    const bool written = after.exists && (ours || after != m_began);
    m_began = after;
    if (status() == QSettings::AccessError) {
        tell({path, {}, false, {}, false});
    } else if (written) {
        const QByteArray now = QFile::encodeName(QFileInfo(path).canonicalFilePath());
        const QString shortBy = shortOf(path, format(), now.isEmpty() ? target : now);
        if (shortBy.isEmpty()) {
            tell({path, {}, true, {}, false});
        } else {
            const QString what = undo(ours, before.exists, kept, keptFailure, target, now);
            tell({path, {}, false, shortBy + QStringLiteral(", ") + what, false});
            m_began = seenAt(path);
        }
    }
    if (!kept.isEmpty())
        ::unlink(kept.constData());
}

}  // namespace QtUtils
