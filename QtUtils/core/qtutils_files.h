// Temporary files and directories, the local file of a drop, and a write
// that names why it fell short.
//
// Names follow "<dir>/<prefix>_<seconds since 1970>_<random number><suffix>"
// in the system's temporary directory (QDir::tempPath(), so $TMPDIR first;
// a $TMPDIR that names no directory makes every call fail).
// A file is created exclusively: an existing name, a symbolic link included,
// is never opened or followed; the name is drawn again instead, up to 100
// times. Files get mode 0600, directories 0700. findTemporaries lists only
// entries the user owns, without following links, since callers delete what
// it returns.
//
// The caller owns every returned object. Failures give null (or an empty
// list) and leave no object and no file behind. GUI thread for the drop;
// the rest touches no shared state. Nothing throws except allocation
// failures.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <functional>

class QMimeData;

namespace QtUtils {

QFile* temporaryFile(const QString& prefix, const QString& suffix);
QDir* temporaryDir(const QString& prefix);
QStringList findTemporaries(const QString& prefix);

// The absolute path of the first URL naming an existing local file or
// directory; "" when there is none or the data carries no URLs.
QString getLocalFileFromDragAndDrop(const QMimeData* data);

// Writes all of `bytes` to the open descriptor, past any buffer: 0 when every
// byte reached it, else the error of the write that fell short (ENOSPC,
// EDQUOT, EFBIG, EIO...), which Qt's file devices do not keep.
int writeWhole(int fd, const QByteArray& bytes);

// The same in a given directory ("" fails), drawing the random part of each name from
// numbers: the seam through which tests force name collisions.
using NameNumbers = std::function<quint32()>;
QFile* temporaryFileIn(const QString& directory, const QString& prefix, const QString& suffix,
                       const NameNumbers& numbers);
QDir* temporaryDirIn(const QString& directory, const QString& prefix, const NameNumbers& numbers);
QStringList findTemporariesIn(const QString& directory, const QString& prefix);

}  // namespace QtUtils
