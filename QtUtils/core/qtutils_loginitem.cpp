/*
 * Adds or removes the autostart entry of an installed program. runOnStartup looks up the
 * executable first, since an empty path ends the call before any file is touched. It then deletes
 * the old entry and, for an add, has write_entry build the new one at the same path.
 */
#include "core/qtutils_loginitem.h"

#include "core/qtutils_desktop_entry.h"

#include "base/bruk_exception.h"
#include "base/bruk_fs.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace QtUtils {

namespace {

// The installed executable, or an empty text for any other copy.
QString installed_executable()
{
    try {
        const std::string exe = bruk::get_exe_path();
        if (bruk::file_exists(exe + ".install"))
            return QFile::decodeName(QByteArray::fromStdString(exe));
    } catch (const bruk::exception& e) {
        qWarning() << "Login item: the executable's path is unknown:" << e.what();
    }
    return {};
}

QString autostart_folder()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative value counts as unset, as the XDG base directory rules require:
    // XDG_CONFIG_HOME=conf gives ~/.config/autostart.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart");
}

void write_entry(const QString& folder, const QString& path, const QStringList& argv)
{
    if (!QDir().mkpath(folder)) {
        qWarning() << "Login item: could not make" << folder;
        return;
    }
    // The two-argument arg() fills both places in one pass, so a %2 inside the application name
    // stays text.
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n")
                              .arg(desktopEntryString(QCoreApplication::applicationName()), desktopEntryExec(argv));
    QSaveFile file(path);
    // Until commit() succeeds the text is only in a temporary file, so a failed write leaves no
    // partial entry.
    if (!file.open(QIODevice::WriteOnly) || file.write(entry.toUtf8()) < 0 || !file.commit())
        qWarning() << "Login item: could not write" << path << ":" << file.errorString();
}

}  // namespace

void runOnStartup(bool add, const QStringList& arguments)
{
    const QString executable = installed_executable();
    if (executable.isEmpty()) {
        qDebug() << "Login items not changed - could not locate the running application bundle!";
        return;
    }
    const QString folder = autostart_folder();
    const QString path = folder + u'/' + QCoreApplication::applicationName() + QStringLiteral(".desktop");
    if (QFile::exists(path) && !QFile::remove(path))
        qWarning() << "Login item: could not remove" << path;
    if (add)
        write_entry(folder, path, QStringList{executable} + arguments);
}

}  // namespace QtUtils
