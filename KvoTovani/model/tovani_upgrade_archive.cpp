/*
 * Unpacks a zip held in memory in two passes over the same bytes: checkEntries walks the headers
 * and can refuse the archive before anything reaches the disk, then extract opens a new reader and
 * writes. Both passes take paths from checkedName, so the name that was checked is the name that
 * is written. The first pass bounds the declared sizes and writeFile holds the real data to them,
 * so the size limit needs both.
 */
#include "model/tovani_upgrade_archive.h"

#include <QtCore/QFile>
#include <QtCore/QStringList>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KvoTovani {

namespace {

const QString root = QStringLiteral("Kvo Tovani");

struct ArchiveFree {
    void operator()(archive* reader) const { archive_read_free(reader); }
};
using Reader = std::unique_ptr<archive, ArchiveFree>;

// The reader uses the bytes of `zip` in place, so the array must outlive it. Zip is the one format
// registered, so a tar, say, is refused. Null means failure.
Reader openZip(const QByteArray& zip)
{
    Reader reader(archive_read_new());
    if (!reader)
        return reader;
    // The seekable reader takes names and sizes from the central directory,
    // which is what any other zip tool shows a person checking the archive.
    if (archive_read_support_format_zip_seekable(reader.get()) != ARCHIVE_OK ||
        archive_read_open_memory(reader.get(), zip.constData(), static_cast<size_t>(zip.size())) != ARCHIVE_OK)
        reader.reset();
    return reader;
}

QString readerError(archive* reader)
{
    // The text can be null, and it belongs to the reader, so it is copied into a QString before
    // the reader is freed.
    const char* text = archive_error_string(reader);
    return QStringLiteral("unreadable archive: %1").arg(QString::fromUtf8(text ? text : "no details"));
}

// The entry's path below the destination, or "" when the name is refused.
QString checkedName(archive_entry* entry)
{
    const char* raw = archive_entry_pathname(entry);
    if (!raw)
        return QString();
    const QString name = QString::fromUtf8(raw);
    // The leading slash must be caught before the split: SkipEmptyParts would drop the empty first
    // part and make "/Kvo Tovani/a" look relative.
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return QString();
    const QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.first() != root)
        return QString();
    for (const QString& part : parts) {
        if (part == QLatin1String("..") || part == QLatin1String("."))
            return QString();
    }
    // Joining the parts again drops doubled and trailing slashes: "Kvo Tovani//lib/" becomes "Kvo
    // Tovani/lib".
    return parts.join(QLatin1Char('/'));
}

QString checkEntries(const QByteArray& zip)
{
    Reader reader = openZip(zip);
    if (!reader)
        return QStringLiteral("unreadable archive");
    int64_t total = 0;
    int entries = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK)
            return readerError(reader.get());
        // The count rises before the test, so entry 10000 passes and entry 10001 is refused.
        if (++entries > upgradeArchiveEntries)
            return QStringLiteral("archive of more than %1 entries").arg(upgradeArchiveEntries);
        const QString name = checkedName(entry);
        if (name.isEmpty())
            return QStringLiteral("entry name refused: %1").arg(QString::fromUtf8(archive_entry_pathname(entry)));
        // Links are tested apart from the file type, because a hard link has no type of its own
        // and can look like a regular file.
        if (archive_entry_hardlink(entry) || archive_entry_symlink(entry))
            return QStringLiteral("link refused: %1").arg(name);
        const mode_t type = archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR)
            return QStringLiteral("special file refused: %1").arg(name);
        if (type == AE_IFREG) {
            if (!archive_entry_size_is_set(entry) || archive_entry_size(entry) < 0)
                return QStringLiteral("entry without a size: %1").arg(name);
            total += archive_entry_size(entry);
            // A sum equal to the limit passes: files of 300 MiB and 212 MiB make exactly 512 MiB,
            // and one byte more is refused.
            if (total > upgradeArchiveLimit)
                return QStringLiteral("archive larger than %1 bytes").arg(upgradeArchiveLimit);
        }
        // Reading through the data finds a truncated or damaged archive now,
        // before anything is written.
        if (archive_read_data_skip(reader.get()) != ARCHIVE_OK)
            return readerError(reader.get());
    }
    if (entries == 0)
        return QStringLiteral("empty archive");
    return QString();
}

// Makes the parts one by one from the destination down, so a folder's own entry may come after its
// files or be absent. An empty `relative` makes nothing and succeeds.
bool makeFolders(const QString& destination, const QString& relative)
{
    QString path = destination;
    for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(path);
        if (::mkdir(native.constData(), 0755) != 0 && errno != EEXIST)
            return false;
        // EEXIST says just that the name is taken. lstat does not follow links, so a link or a
        // file in the folder's place fails here.
        struct stat status {};
        if (::lstat(native.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
            return false;
    }
    return true;
}

QString writeFile(archive* reader, archive_entry* entry, const QString& path)
{
    const mode_t mode = (archive_entry_perm(entry) & 0111) ? 0755 : 0644;
    // O_EXCL makes a second entry of the same name fail instead of overwriting the first.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return QStringLiteral("cannot create %1").arg(path);
    int64_t left = archive_entry_size(entry);
    QString failure;
    char buffer[65536];
    for (;;) {
        const la_ssize_t got = archive_read_data(reader, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            failure = readerError(reader);
            break;
        }
        // Tested before the write, so the file cannot grow past its declared size. With 100000
        // bytes declared, a full block of 65536 leaves 34464, and a next block of 34465 would be
        // refused.
        if (got > left) {
            failure = QStringLiteral("entry longer than declared: %1").arg(path);
            break;
        }
        left -= got;
        for (la_ssize_t written = 0; written < got;) {
            const ssize_t step = ::write(fd, buffer + written, static_cast<size_t>(got - written));
            if (step <= 0) {
                failure = QStringLiteral("cannot write %1").arg(path);
                break;
            }
            written += step;
        }
        if (!failure.isEmpty())
            break;
    }
    if (failure.isEmpty() && left != 0)
        failure = QStringLiteral("entry shorter than declared: %1").arg(path);
    // The umask may have cleared bits of the mode given to open; this sets it exactly. After a
    // failure the descriptor is still closed, and the first error is the one returned.
    if (::fchmod(fd, mode) != 0 && failure.isEmpty())
        failure = QStringLiteral("cannot set the mode of %1").arg(path);
    if (::close(fd) != 0 && failure.isEmpty())
        failure = QStringLiteral("cannot write %1").arg(path);
    return failure;
}

QString extract(const QByteArray& zip, const QString& destination)
{
    Reader reader = openZip(zip);
    if (!reader)
        return QStringLiteral("unreadable archive");
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            return QString();
        if (status != ARCHIVE_OK)
            return readerError(reader.get());
        const QString name = checkedName(entry);
        if (name.isEmpty())
            return QStringLiteral("archive changed while unpacking");
        const QString path = destination + QLatin1Char('/') + name;
        if (archive_entry_filetype(entry) == AE_IFDIR) {
            if (!makeFolders(destination, name))
                return QStringLiteral("cannot create %1").arg(path);
            continue;
        }
        // Section 0 to -2 is the path without its last part: "Kvo Tovani/lib/a" gives "Kvo
        // Tovani/lib".
        if (!makeFolders(destination, name.section(QLatin1Char('/'), 0, -2)))
            return QStringLiteral("cannot create the folder of %1").arg(path);
        const QString failure = writeFile(reader.get(), entry, path);
        if (!failure.isEmpty())
            return failure;
    }
}

}  // namespace

QString unpackUpgradeArchive(const QByteArray& zip, const QString& destination)
{
    const QString refused = checkEntries(zip);
    if (!refused.isEmpty())
        return refused;
    return extract(zip, destination);
}

}  // namespace KvoTovani
