/*
 * Replaces the install folder by renames: stageUpgrade unpacks into a private folder beside it,
 * and installStaged moves the old folder aside, moves the new one in and starts the restart
 * script. The working folders share the install folder's parent so that a rename is normally
 * enough, with no copying. A non-empty staging path marks a good stage, and the caller passes it
 * on to installStaged or discardStaged. Failures up to the start of the restart are answered with
 * the reverse renames.
 */
#include "model/tovani_upgrade_install.h"

#include "base/bruk_exception.h"
#include "base/bruk_fs.h"
#include "model/tovani_upgrade_archive.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>

#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace KvoTovani {

namespace {

const QString bundleFolder = QStringLiteral("Kvo Tovani");
const QString executableName = QStringLiteral("kvotovani");
const QString markerName = QStringLiteral("kvotovani.install");

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// A new private folder beside `folder`; "" when none could be made.
QString privateFolderBeside(const QString& folder, const char* kind)
{
    const QString parent = QFileInfo(folder).absolutePath();
    // mkdtemp replaces the six X in this buffer, which then holds the finished name.
    QByteArray pattern = native(parent + QStringLiteral("/.Kvo Tovani %1 XXXXXX").arg(QLatin1String(kind)));
    if (!::mkdtemp(pattern.data()))
        return QString();
    return QFile::decodeName(pattern);
}

bool isRegularFile(const QString& path)
{
    // lstat does not follow links, so a link to a regular file does not count.
    struct stat status {};
    return ::lstat(native(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

bool renamePath(const QString& from, const QString& to)
{
    return std::rename(native(from).constData(), native(to).constData()) == 0;
}

QString shellQuoted(const QString& text)
{
    // Within single quotes the shell takes everything but the quote literally, so a quote closes
    // the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

bool failsAt(const UpgradeFault& fault, UpgradeStep step)
{
    return fault && fault(step);
}

}  // namespace

UpgradeTarget UpgradeTarget::running()
{
    const QString executable = QString::fromStdString(bruk::get_exe_path());
    return UpgradeTarget{QFileInfo(executable).absolutePath(), static_cast<qint64>(::getpid()), executable};
}

QString restartScript(qint64 pid, const QString& executable)
{
    const QString id = QString::number(pid);
    // kill -0 sends no signal and succeeds while the process exists, so the loop waits for its
    // end. exec then turns the shell into the new program, leaving no shell behind.
    return QStringLiteral("kill %1 2>/dev/null; while kill -0 %1 2>/dev/null; do sleep 0.1; done; exec %2")
        .arg(id, shellQuoted(executable));
}

void discardStaged(const QString& staging)
{
    if (staging.isEmpty())
        return;
    // A failed removal is logged and not passed on, which lets ~Staged call this from a
    // destructor.
    try {
        bruk::delete_recursive(native(staging).toStdString());
    } catch (const bruk::exception&) {
        qDebug() << "Could not remove the upgrade folder" << staging;
    }
}

StagedUpgrade stageUpgrade(const QByteArray& zip, const UpgradeTarget& target)
{
    StagedUpgrade staged;
    // An empty folder is caught first, as its marker path would become "/kvotovani.install".
    if (target.folder.isEmpty() || !isRegularFile(target.folder + QLatin1Char('/') + markerName)) {
        staged.error = QStringLiteral("Error detecting the Kvo Tovani bundle, upgrade process stopped");
        return staged;
    }
    const QString staging = privateFolderBeside(target.folder, "upgrade");
    if (staging.isEmpty()) {
        staged.error = QStringLiteral("cannot make the upgrade folder beside %1").arg(target.folder);
        return staged;
    }
    QString error = unpackUpgradeArchive(zip, staging);
    const QString unpacked = staging + QLatin1Char('/') + bundleFolder + QLatin1Char('/');
    // A readable zip may still lack the program, and here the installed one is still untouched.
    if (error.isEmpty() && (!isRegularFile(unpacked + executableName) || !isRegularFile(unpacked + markerName)))
        error = QStringLiteral("the archive holds no %1 with its marker").arg(executableName);
    if (!error.isEmpty()) {
        discardStaged(staging);
        staged.error = error;
        return staged;
    }
    staged.staging = staging;
    staged.testing = QFileInfo::exists(unpacked + QStringLiteral("testing"));
    return staged;
}

QString installStaged(const QString& staging, const UpgradeTarget& target, const UpgradeFault& fault)
{
    const QString fresh = staging + QLatin1Char('/') + bundleFolder;
    const QString aside = privateFolderBeside(target.folder, "old");
    if (aside.isEmpty())
        return QStringLiteral("cannot make a folder beside %1").arg(target.folder);
    const QString old = aside + QLatin1Char('/') + bundleFolder;

    // The fault is asked first, so when it answers true the real rename is skipped. On failure
    // nothing has moved and `aside` is empty, so removing it is the whole roll-back.
    if (failsAt(fault, UpgradeStep::MoveOldAside) || !renamePath(target.folder, old)) {
        ::rmdir(native(aside).constData());
        return QStringLiteral("cannot move %1 aside").arg(target.folder);
    }
    QString error;
    bool newInPlace = false;
    if (failsAt(fault, UpgradeStep::MoveNewIn) || !renamePath(fresh, target.folder)) {
        error = QStringLiteral("cannot move the new folder to %1").arg(target.folder);
    } else {
        // From here a roll-back must also move the new folder away. The restart is the last step
        // that can fail the install, because its script ends the running process.
        newInPlace = true;
        const QString executable = target.folder + QLatin1Char('/') + executableName;
        if (failsAt(fault, UpgradeStep::SetPermissions) || ::chmod(native(executable).constData(), S_IRWXU) != 0)
            error = QStringLiteral("cannot make %1 executable").arg(executable);
        else if (failsAt(fault, UpgradeStep::StartRestart) ||
                 !QProcess::startDetached(QStringLiteral("/bin/sh"),
                                          {QStringLiteral("-c"), restartScript(target.pid, target.executable)}))
            error = QStringLiteral("cannot start the restart");
    }
    if (!error.isEmpty()) {
        // The order matters: rename cannot replace a folder that has files in it, so the new
        // folder must leave before the old one returns. If the old one cannot return, it stays in
        // `aside`, which is then kept.
        if (newInPlace && !renamePath(target.folder, fresh))
            qDebug() << "Rolling back: cannot move the new folder away from" << target.folder;
        if (!renamePath(old, target.folder))
            qDebug() << "Rolling back: cannot move the old folder back to" << target.folder << "from" << old;
        else
            ::rmdir(native(aside).constData());
        return error;
    }
    ::rmdir(native(staging).constData());
    // The new program is already in place, so a failure here still returns success.
    if (failsAt(fault, UpgradeStep::RemoveOld)) {
        qDebug() << "Could not remove the old folder" << aside;
        return QString();
    }
    discardStaged(aside);
    return QString();
}

}  // namespace KvoTovani
