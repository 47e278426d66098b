// The console's settings file as a whole: what the start finds in it, the
// copy kept of a damaged one, and the check of every write.
//
// inspectSettingsFile looks at the file before anything reads or writes it:
// missing (a first start), whole, damaged (empty, not settings text, or a
// "Connections" array whose entries disagree with its count), or a folder in
// its place. keepDamagedCopy copies a damaged file beside it under a name
// with the date, never over an earlier copy, readable by its owner only;
// a damage copied before (an earlier copy holds the same bytes) is not
// copied again.
//
// CheckedSettings is the store object that settingsStore() hands out: when
// it ends it writes what was set and checks the store's status; a failed
// write is logged and shown once (UiHooks::storageNotice) until a write
// succeeds again. The caller's changes stay in its own state (the registry
// writes its whole list at every save), so the next change tries again.
//
// GUI thread only (the write check keeps one process-wide state); nothing
// throws but allocation.
#pragma once

#include <QtCore/QDate>
#include <QtCore/QList>
#include <QtCore/QSettings>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace KvoTovani {

struct SettingsFileState {
    enum class Kind { Missing, Whole, Damaged, Folder };
    Kind kind = Kind::Missing;
    // For a damaged file, why, in words for the supporter.
    QString reason;
};

SettingsFileState inspectSettingsFile(const QString& path);

// The keys that other writers store per connection by position
// ("Connections/N/KEY"): "protocol", "cp_protocol" and "trEngine".
const QStringList& positionalSettingsKeys();

// The numbers of the "Connections" entries the store holds, ascending,
// whatever the array's count says. An entry that holds only the values kept
// per position ("protocol", "cp_protocol", "trEngine") is not counted.
QList<int> settingsEntries(QSettings& settings);

// The copy's path, or "" when it could not be made (`error` says why);
// `copiedBefore` tells an earlier copy of the same bytes.
QString keepDamagedCopy(const QString& path, const QDate& day, QString* error, bool* copiedBefore = nullptr);

class CheckedSettings : public QSettings {
    Q_OBJECT

public:
    using QSettings::QSettings;
    ~CheckedSettings() override;
};

// The outcome of one write of the settings file at `path`: `written` false
// logs and shows the failure unless it was shown since the last successful
// write.
void reportSettingsWrite(const QString& path, bool written);

}  // namespace KvoTovani
