// The console's settings file as a whole: what the start finds at its path,
// the copy kept of a damaged one, and the check of every write.
//
// The path is looked at before anything reads or writes it, and only a
// regular file is read (a link only when it leads to one), without blocking
// and at most settingsReadLimit bytes: missing (a first start; a link to
// nothing is written through), whole, damaged (empty, not settings text, or
// a "Connections" array whose entries disagree with its count), a folder,
// something that is no file (a FIFO, a device, a socket, or a link to one)
// or larger than any settings file, or a file that cannot be opened (no
// right to read it: it is left as it is and held, with nothing copied). A
// damaged file is copied beside it under
// a name with the date, never over an earlier copy, readable by its owner
// only; a damage copied before (an earlier copy holds the same bytes) is not
// copied again. A file past the read limit is put aside under such a name
// instead, unread, and the start goes on without it. What is no file, and a
// file that could be neither copied nor put aside, is held
// (QtUtils::setSettingsFileHeld): no writer touches it; what is no file, or
// too large, is also kept from every reader (the console's store reads an
// empty place instead, see settingsStore), so nothing waits on it or reads
// it whole.
//
// settleSettingsFile makes these decisions once, before the first read of
// the store; the registry takes the outcome when it reads its settings
// (takeSettingsFileStart, which settles then when nothing did before) and
// says it (tellSettingsFileStart): a log line and one storage notice.
//
// CheckedSettings is the store object that settingsStore() hands out: the
// path is looked at before every opening and every save is whole or undone
// (QtUtils::GuardedSettings, whose findings come here for every file the
// program keeps, the proxy accounts' too). A failed write, or a save that
// the file's lock kept from being made ("Settings not saved: FILE is
// locked"), is logged and shown once (UiHooks::storageNotice) until a write
// succeeds again; a path
// found to be no file while the program runs is said as at the start, and
// from then on neither read nor written. Only a write that happened counts
// as one: an object that only read says nothing. The caller's changes stay
// in its own state (the registry writes its whole list at every save), so
// the next change tries again.
//
// GUI thread only (the decisions and the write check keep process-wide
// state); nothing throws but allocation.
#pragma once

#include "core/qtutils_guarded_settings.h"

#include <QtCore/QByteArray>
#include <QtCore/QDate>
#include <QtCore/QList>
#include <QtCore/QSettings>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace KvoTovani {

constexpr qint64 settingsReadLimit = QtUtils::settingsReadLimit;

struct SettingsFileState {
    enum class Kind { Missing, Whole, Damaged, Folder, NotAFile, TooLarge, NotOpened };
    Kind kind = Kind::Missing;
    // Why a file is damaged, or what is there in place of a file, in words
    // for the supporter.
    QString reason;
    // The bytes read of a whole or damaged file.
    QByteArray bytes;
};

// The path the console's store keeps its settings at, found without reading
// anything ("$XDG_CONFIG_HOME/QUOR/Kvo Tovani.conf").
QString settingsFilePath();

SettingsFileState inspectSettingsFile(const QString& path);

// The keys that other writers store per connection by position
// ("Connections/N/KEY"): "protocol", "cp_protocol" and "trEngine".
const QStringList& positionalSettingsKeys();

// The numbers of the "Connections" entries the store holds, ascending,
// whatever the array's count says. An entry that holds only the values kept
// per position ("protocol", "cp_protocol", "trEngine") is not counted.
QList<int> settingsEntries(QSettings& settings);

// The copy's path of the damaged `bytes` read at `path`, or "" when it could
// not be made (`error` says why); `copiedBefore` tells an earlier copy of the
// same bytes.
QString keepDamagedCopy(const QString& path, const QByteArray& bytes, const QDate& day, QString* error,
                        bool* copiedBefore = nullptr);

// What the start decided about the settings file.
struct SettingsFileStart {
    QString path;
    SettingsFileState found;
    QString copy;  // the damaged file's copy, or the name a file too large was put aside under
    QString error;  // why no copy could be kept or the file not put aside
    bool copiedBefore = false;
    bool held = false;  // no writer touches the file this run
    bool repair = false;  // the registry writes the file whole again from what it read
};

void settleSettingsFile();
SettingsFileStart takeSettingsFileStart();
void tellSettingsFileStart(const SettingsFileStart& start);

// Renames `from` to `to` unless `to` names anything, a dangling link
// included: 0, EEXIST when it does, or the failure's errno. A file system
// that does not know the no-replace flag gets a hard link and the removal
// of the old name, which never replaces either.
int renameWithoutReplacing(const QByteArray& from, const QByteArray& to);

class CheckedSettings : public QtUtils::GuardedSettings {
    Q_OBJECT

public:
    // The console's store in `format`.
    explicit CheckedSettings(QSettings::Format format);
};

// The outcome of one write of the settings file at `path`: `written` false
// logs and shows the failure unless it was shown since the last successful
// write; `reason` says why when the write was made but not whole, or, with
// `locked`, what of the file's lock is in the way of a save not made.
void reportSettingsWrite(const QString& path, bool written, const QString& reason = {}, bool locked = false);

}  // namespace KvoTovani
