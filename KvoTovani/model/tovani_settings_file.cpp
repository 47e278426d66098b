#include "model/tovani_settings_file.h"

#include "core/qtutils_files.h"
#include "model/tovani_ui_hooks.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KvoTovani {

namespace {

const char* const settingsFileContext = "KvoTovani::Connections";

// The lines Qt's INI reader takes without a format error: blank, a comment,
// a section head with its closing bracket, or a key with "=".
bool isSettingsText(const QByteArray& bytes)
{
    if (bytes.contains('\0'))
        return false;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError() || text.isEmpty())
        return false;
    for (QByteArray line : bytes.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(';'))
            continue;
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
    settings.endArray();
    const QList<int> entries = settingsEntries(settings);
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

struct WriteState {
    bool failing = false;
};

WriteState& writeState()
{
    static WriteState state;
    return state;
}

}  // namespace

const QStringList& positionalSettingsKeys()
{
    static const QStringList keys{QStringLiteral("protocol"), QStringLiteral("cp_protocol"),
                                  QStringLiteral("trEngine")};
    return keys;
}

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
        const QStringList keys = settings.allKeys();
        settings.endGroup();
        if (std::any_of(keys.begin(), keys.end(), [&](const QString& key) { return !positional.contains(key); }))
            entries << entry;
    }
    settings.endGroup();
    std::sort(entries.begin(), entries.end());
    return entries;
}

SettingsFileState inspectSettingsFile(const QString& path)
{
    SettingsFileState state;
    const QFileInfo info(path);
    if (info.isDir()) {
        state.kind = SettingsFileState::Kind::Folder;
        return state;
    }
    if (!info.exists())
        return state;
    state.kind = SettingsFileState::Kind::Damaged;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        state.reason = file.errorString();
        return state;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        state.reason = file.errorString();
    } else if (bytes.isEmpty()) {
        state.reason = QCoreApplication::translate(settingsFileContext, "it is empty");
    } else if (!isSettingsText(bytes)) {
        state.reason = QCoreApplication::translate(settingsFileContext, "it is not readable as settings");
    } else {
        state.reason = entriesDisagree(path);
        if (state.reason.isEmpty())
            state.kind = SettingsFileState::Kind::Whole;
    }
    return state;
}

QString keepDamagedCopy(const QString& path, const QDate& day, QString* error, bool* copiedBefore)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return QString();
    };
    if (copiedBefore)
        *copiedBefore = false;
    QFile original(path);
    if (!original.open(QIODevice::ReadOnly))
        return fail(original.errorString());
    const QByteArray bytes = original.readAll();
    if (original.error() != QFileDevice::NoError)
        return fail(original.errorString());
    original.close();

    // A file that cannot be mended stays damaged at every start: one copy
    // of it is enough.
    const QFileInfo info(path);
    const QDir folder = info.absoluteDir();
    const QFileInfoList earlier = folder.entryInfoList({info.fileName() + QStringLiteral(".damaged-*")},
                                                       QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& candidate : earlier) {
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
    // password in clear.
    QByteArray passing = QFile::encodeName(path + QStringLiteral(".copy-XXXXXX"));
    const int fd = ::mkostemp(passing.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(qt_error_string(errno));
    int failure = ::fchmod(fd, 0600) == 0 ? 0 : errno;
    if (failure == 0)
        failure = QtUtils::writeWhole(fd, bytes);
    if (failure == 0 && ::fsync(fd) != 0)
        failure = errno;
    if (::close(fd) != 0 && failure == 0)
        failure = errno;
    const QString base = path + QStringLiteral(".damaged-") + day.toString(Qt::ISODate);
    QString copy;
    for (int turn = 1; failure == 0 && copy.isEmpty() && turn <= maxDamagedCopyNames; ++turn) {
        const QString name = turn == 1 ? base : base + QStringLiteral("-%1").arg(turn);
        if (::renameat2(AT_FDCWD, passing.constData(), AT_FDCWD, QFile::encodeName(name).constData(),
                        RENAME_NOREPLACE) == 0)
            copy = name;
        else if (errno != EEXIST)
            failure = errno;
    }
    if (copy.isEmpty()) {
        ::unlink(passing.constData());
        return fail(failure != 0 ? qt_error_string(failure)
                                 : QCoreApplication::translate(settingsFileContext, "every name for it is taken"));
    }
    return copy;
}

CheckedSettings::~CheckedSettings()
{
    sync();
    // A format error is the reading's (the start copes with it); only an
    // access error says that what was set did not reach the file.
    reportSettingsWrite(fileName(), status() != QSettings::AccessError);
}

void reportSettingsWrite(const QString& path, bool written)
{
    WriteState& state = writeState();
    if (written) {
        if (state.failing)
            qDebug().noquote() << "Settings saved again to" << path;
        state.failing = false;
        return;
    }
    if (state.failing)
        return;
    state.failing = true;
    const QString reason = QFileInfo(path).isDir()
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
