#include "core/qtutils_guarded_settings.h"

#include "core/qtutils_settings_gate.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtCore/QStringList>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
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

QString whatIsThere(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QCoreApplication::translate(settingsContext, "a named pipe (FIFO)");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QCoreApplication::translate(settingsContext, "a device");
    if (S_ISSOCK(mode))
        return QCoreApplication::translate(settingsContext, "a socket");
    return QCoreApplication::translate(settingsContext, "no regular file");
}

// Holds every writer and keeps every reader away for the rest of the run.
void refuse(const QString& path, const QString& refusal)
{
    const bool told = readersAway();
    keepSettingsReadersAway(true);
    setSettingsFileHeld(true);
    if (!told)
        tell({path, refusal, true, {}});
}

// A second name for the file at `target`, beside it: "" when none could be
// made.
QByteArray linkBeside(const QByteArray& target, const char* purpose)
{
    static unsigned turn = 0;
    for (int tries = 0; tries < 100; ++tries) {
        const QByteArray name =
            target + '.' + purpose + '-' + QByteArray::number(::getpid()) + '-' + QByteArray::number(++turn);
        if (::link(target.constData(), name.constData()) == 0)
            return name;
        if (errno != EEXIST)
            break;
    }
    return {};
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
    if (held.typeId() == back.typeId())
        return held == back;
    return asWritten(held) == asWritten(back);
}

// Why the file just saved at `target` is not what `writer` holds, or "".
QString shortOf(QSettings& writer, const QByteArray& target)
{
    struct stat seen {};
    if (::stat(target.constData(), &seen) == 0 && seen.st_size > settingsReadLimit)
        return QCoreApplication::translate(settingsContext,
                                           "it would be larger than %1 MiB, more than the program reads at its start")
            .arg(settingsReadLimit / (1024 * 1024));
    // Read under a name of its own: Qt's cache of the path would answer
    // with what was meant, not with what was written.
    const QByteArray check = linkBeside(target, "check");
    if (check.isEmpty())
        return {};
    QStringList wanted;
    QStringList found;
    bool same = true;
    {
        const QSettings reread(QFile::decodeName(check), QSettings::IniFormat);
        // Only the file's own keys, not those of the organisation's or the
        // system's files.
        writer.setFallbacksEnabled(false);
        wanted = writer.allKeys();
        found = reread.allKeys();
        std::sort(wanted.begin(), wanted.end());
        std::sort(found.begin(), found.end());
        same = wanted == found && reread.status() == QSettings::NoError;
        for (qsizetype at = 0; same && at < wanted.size(); ++at)
            same = sameValue(writer.value(wanted[at]), reread.value(wanted[at]));
    }
    ::unlink(check.constData());
    if (same)
        return {};
    return QCoreApplication::translate(settingsContext,
                                       "the file could not be written whole (%1 of %2 values; a full disk or a file "
                                       "size limit?), so the one before is kept")
        .arg(std::count_if(found.begin(), found.end(), [&](const QString& key) { return wanted.contains(key); }))
        .arg(wanted.size());
}

}  // namespace

QString userSettingsPath(const QString& organisation, const QString& application)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') + organisation +
        QLatin1Char('/') + application + QStringLiteral(".conf");
}

QString settingsPathRefusal(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat seen {};
    // Missing, or a link to nothing: the first save makes it.
    if (::stat(name.constData(), &seen) != 0 || S_ISDIR(seen.st_mode))
        return {};
    // Opened only once it is seen to be a file: opening a device may act on
    // it.
    if (!S_ISREG(seen.st_mode))
        return whatIsThere(seen.st_mode);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {};
    const bool file = ::fstat(fd, &seen) == 0 && S_ISREG(seen.st_mode);
    ::close(fd);
    return file ? QString() : whatIsThere(seen.st_mode);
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
}

GuardedSettings::GuardedSettings(const QString& organisation, const QString& application)
    : GuardedSettings(QSettings::defaultFormat(), organisation, application)
{
}

GuardedSettings::~GuardedSettings()
{
    const QString path = fileName();
    if (readersAway())
        return;
    const QString refusal = settingsPathRefusal(path);
    if (!refusal.isEmpty()) {
        refuse(path, refusal);
        return;
    }
    const QByteArray name = QFile::encodeName(path);
    const Seen before = seenAt(path);
    // Qt's save replaces the link's target, not the link.
    const QByteArray target = before.exists ? QFile::encodeName(QFileInfo(path).canonicalFilePath()) : name;
    const QByteArray kept = before.exists ? linkBeside(target, "saving") : QByteArray();
    sync();
    const bool written = seenAt(path) != m_began;
    QString shortBy;
    if (status() == QSettings::AccessError) {
        tell({path, {}, false, {}});
    } else if (written) {
        const QByteArray now = QFile::encodeName(QFileInfo(path).canonicalFilePath());
        shortBy = shortOf(*this, now.isEmpty() ? target : now);
        if (shortBy.isEmpty()) {
            tell({path, {}, true, {}});
        } else {
            // The file as it was before this save, or none as there was.
            const bool putBack = !kept.isEmpty() && ::rename(kept.constData(), target.constData()) == 0;
            if (!putBack && !before.exists && !now.isEmpty())
                ::unlink(now.constData());
            tell({path, {}, false, shortBy});
        }
    }
    if (!kept.isEmpty())
        ::unlink(kept.constData());
}

}  // namespace QtUtils
