#include "model/tovani_program_cache.h"

#include "base/bruk_exception.h"
#include "base/bruk_fs.h"
#include "base/bruk_lock.h"
#include "base/bruk_rand.h"
#include "core/qtutils_files.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QString>

#include <memory>

#include <sys/stat.h>

namespace KvoTovani {

namespace {

const QString prefix = QStringLiteral("Kvo Tovani program cache");

// Guarded by the global lock.
QString g_remembered;

// "" when neither $XDG_CACHE_HOME nor a home directory is known.
QString cacheRoot()
{
    const QString configured = qEnvironmentVariable("XDG_CACHE_HOME");
    // A relative XDG_CACHE_HOME is invalid and is ignored, as for every XDG
    // base directory.
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured))
        return configured;
    const std::string home = bruk::home_directory();
    if (home.empty())
        return QString();
    return QString::fromStdString(home) + QStringLiteral("/.cache");
}

bool isOwnDirectory(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
        status.st_uid == ::geteuid();
}

void removeEarlierCaches(const QString& root)
{
    for (const QString& path : QtUtils::findTemporariesIn(root, prefix)) {
        try {
            bruk::delete_recursive(QFile::encodeName(path).toStdString());
        } catch (const bruk::exception&) {
            // What could not be deleted stays; the new folder does not depend on it.
        }
    }
}

}  // namespace

std::string programDownloadCacheDir()
{
    bruk::global_lock lock;
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (g_remembered.isEmpty()) {
            const QString root = cacheRoot();
            if (root.isEmpty() || !QDir().mkpath(root))
                continue;
            removeEarlierCaches(root);
            const std::unique_ptr<QDir> made(
                QtUtils::temporaryDirIn(root, prefix, [] { return static_cast<quint32>(bruk::rand()); }));
            if (made)
                g_remembered = made->absolutePath();
        }
        if (!g_remembered.isEmpty() && isOwnDirectory(g_remembered))
            return QFile::encodeName(g_remembered).toStdString();
        g_remembered.clear();
    }
    qDebug() << "Cannot create program cache directory";
    throw bruk::exception::function("programDownloadCacheDir");
}

}  // namespace KvoTovani
