/*
 * Makes and finds temporary files and directories, picks a local file out of a drop, and writes a
 * buffer whole to a descriptor. The plain functions pass the system's temporary directory and the
 * global random generator to their "In" counterparts, which do the work. Creation draws a name,
 * lets the kernel claim it exclusively, and draws again only when the name was taken.
 */
#include "core/qtutils_files.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMimeData>
#include <QRandomGenerator>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QtUtils {

namespace {

// Ends the loop when numbers keeps giving the same value: within one second each such name
// collides again.
constexpr int attempts = 100;

quint32 globalNumber()
{
    return QRandomGenerator::global()->generate();
}

// Directory /tmp, prefix a, number 7 and suffix .txt at second 1700000000 give
// /tmp/a_1700000000_7.txt.
QString candidate(const QString& directory, const QString& prefix, const QString& suffix, const NameNumbers& numbers)
{
    // One pass, so that a "%" in the directory or prefix is never substituted.
    return QStringLiteral("%1/%2_%3_%4%5")
        .arg(directory, prefix, QString::number(QDateTime::currentSecsSinceEpoch()), QString::number(numbers()),
             suffix);
}

}  // namespace

QFile* temporaryFileIn(const QString& directory, const QString& prefix, const QString& suffix,
                       const NameNumbers& numbers)
{
    if (directory.isEmpty())
        return nullptr;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const QString path = candidate(directory, prefix, suffix, numbers);
        // O_EXCL makes the check for an existing name and the creation one step, so no other
        // process can take the name in between.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              S_IRUSR | S_IWUSR);
        if (fd < 0) {
            // Another name helps only against a collision; a missing directory or a full disk
            // would fail the same way each time.
            if (errno == EEXIST)
                continue;
            return nullptr;
        }
        // The mode is exact whatever the umask. The QFile opens the name
        // anew (a QFile made from a descriptor has no name) and is kept only
        // if it reached the file created here; without truncation, so a name
        // swapped meanwhile harms nothing.
        struct stat created {};
        auto* file = new QFile(path);
        struct stat reached {};
        // The order counts: created must be filled before the comparison, and device and inode
        // together tell whether both descriptors reach the same file.
        const bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && ::fstat(fd, &created) == 0 &&
                        file->open(QIODevice::ReadWrite) && ::fstat(file->handle(), &reached) == 0 &&
                        reached.st_dev == created.st_dev && reached.st_ino == created.st_ino;
        ::close(fd);
        if (!ok) {
            delete file;
            struct stat present {};
            // The name is unlinked only while it still leads to the inode created above, so a file
            // that replaced it stays.
            if (::lstat(QFile::encodeName(path).constData(), &present) == 0 && present.st_dev == created.st_dev &&
                present.st_ino == created.st_ino)
                ::unlink(QFile::encodeName(path).constData());
            return nullptr;
        }
        return file;
    }
    return nullptr;
}

QDir* temporaryDirIn(const QString& directory, const QString& prefix, const NameNumbers& numbers)
{
    if (directory.isEmpty())
        return nullptr;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const QString path = candidate(directory, prefix, QString(), numbers);
        const QByteArray native = QFile::encodeName(path);
        // mkdir fails with EEXIST on any existing entry, a link included, so success means the
        // directory is new.
        if (::mkdir(native.constData(), S_IRWXU) != 0) {
            if (errno == EEXIST)
                continue;
            return nullptr;
        }
        auto* dir = new QDir(path);
        // The umask may have cut the mode given to mkdir: 0200 would leave 0500, and chmod brings
        // back 0700.
        if (::chmod(native.constData(), S_IRWXU) != 0 || !dir->isReadable()) {
            delete dir;
            ::rmdir(native.constData());
            return nullptr;
        }
        return dir;
    }
    return nullptr;
}

QStringList findTemporariesIn(const QString& directory, const QString& prefix)
{
    QStringList found;
    if (directory.isEmpty())
        return found;
    const QDir dir(directory);
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (!name.startsWith(prefix))
            continue;
        const QString path = dir.filePath(name);
        struct stat status {};
        // lstat gives the owner of a link itself, so another user's link to a file of this user is
        // left out.
        if (::lstat(QFile::encodeName(path).constData(), &status) == 0 && status.st_uid == ::geteuid())
            found.append(path);
    }
    return found;
}

// QDir::tempPath() is empty when $TMPDIR names nothing; the functions above
// then fail instead of working in the root directory.

QFile* temporaryFile(const QString& prefix, const QString& suffix)
{
    return temporaryFileIn(QDir::tempPath(), prefix, suffix, globalNumber);
}

QDir* temporaryDir(const QString& prefix)
{
    return temporaryDirIn(QDir::tempPath(), prefix, globalNumber);
}

QStringList findTemporaries(const QString& prefix)
{
    return findTemporariesIn(QDir::tempPath(), prefix);
}

QString getLocalFileFromDragAndDrop(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return QString();
    for (const QUrl& url : data->urls()) {
        // Empty for a URL that is not a local file, such as a web address.
        const QString local = url.toLocalFile();
        if (local.isEmpty())
            continue;
        const QFileInfo info(local);
        // A path that names nothing is passed over, so a later URL can still supply the result.
        if (info.exists())
            return info.absoluteFilePath();
    }
    return QString();
}

int writeWhole(int fd, const QByteArray& bytes)
{
    // write may take fewer bytes than asked: if 4 of 10 go out, the next call sends 6 from offset
    // 4. Empty input returns 0 without a call.
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t wrote = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0)
            return errno;
        // No error and no byte: the device takes nothing more.
        if (wrote == 0)
            return EIO;
        done += wrote;
    }
    return 0;
}

}  // namespace QtUtils
