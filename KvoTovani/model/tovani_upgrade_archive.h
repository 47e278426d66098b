// The archive of a program upgrade: a zip holding one folder "Kvo Tovani"
// laid out as the install folder.
//
// unpackUpgradeArchive first reads every entry's header and refuses the
// archive, writing nothing, when one entry is not a plain file or folder
// (no link of either kind, no device, pipe or socket), when a name is
// absolute, holds a ".." part or lies outside "Kvo Tovani", when a size is
// not declared, when the declared sizes add up to more than
// upgradeArchiveLimit, when it holds more than upgradeArchiveEntries
// entries, or when the archive does not read to its end. Only
// then does it write the entries under `destination` (an existing, empty,
// private folder), each file created anew (never through an existing name
// or a link) with no more bytes than its header declared; files keep an
// execute bit from the archive (0755, else 0644), folders are 0755.
//
// Stateless; any thread. Returns "" on success, else the reason (for a log
// line); after a failure while writing, `destination` may hold part of the
// archive, which the caller removes. Throws nothing but allocation failures.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdint>

namespace KvoTovani {

constexpr int64_t upgradeArchiveLimit = int64_t(512) * 1024 * 1024;
// Far above the few files of an install folder; empty entries add nothing
// to the sizes but each becomes a file.
constexpr int upgradeArchiveEntries = 10000;

QString unpackUpgradeArchive(const QByteArray& zip, const QString& destination);

}  // namespace KvoTovani
