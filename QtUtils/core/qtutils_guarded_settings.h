// The settings store over a file the program keeps (the console's settings,
// the proxy accounts): looked at before every opening, and saved whole or
// not at all.
//
// Each GuardedSettings looks at its path (and the organisation's file, which
// Qt reads with it) before Qt opens it: missing, a
// folder or a regular file (a link only when it leads to one) is opened; a
// FIFO, a device, a socket or a link to one is not, since Qt's open would
// wait on a FIFO for good and its save would write through a link. Then
// every writer is held (setSettingsFileHeld) and every store of the run reads
// an empty place instead (keepSettingsReadersAway), as when the start finds
// it so, and the trouble hook is told once a run.
//
// When the object ends, what was set is saved and checked: the file Qt
// renamed into place is read again and must hold every key and value the
// object holds, and be no larger than settingsReadLimit (the most the start
// reads). A save that fell short (a full disk, a file-size limit) or grew
// past the limit is undone: the file the save replaced (kept under a passing
// hard link while the save runs) is put back, or the new file removed when
// there was none. The outcome goes to the trouble hook: "" when the save is
// whole, else why not.
//
// Qt opens the path itself after the look: a file put there in that
// instant is not seen. GUI thread only (the hook, the held state and Qt's
// global paths are process-wide); nothing throws but allocation.
#pragma once

#include <QtCore/QSettings>
#include <QtCore/QString>

#include <functional>

namespace QtUtils {

// A settings file holds kilobytes; a large desk's some hundred kilobytes.
constexpr qint64 settingsReadLimit = 4 * 1024 * 1024;

// Where a store of the user scope and the native format keeps the
// application's settings ("$XDG_CONFIG_HOME/ORGANISATION/APPLICATION.conf").
QString userSettingsPath(const QString& organisation, const QString& application);

// What stands at `path` in place of a file, in words for the user, or ""
// when it may be opened (missing, a folder, a regular file or a link to
// one). A regular file is opened without blocking to see that it still is.
QString settingsPathRefusal(const QString& path);

// While `away`, every store of the user scope reads an empty place (below a
// device, where every name fails) and none reads the path; a start decides
// it, a refusal sets it for the rest of the run.
void keepSettingsReadersAway(bool away);

struct SettingsTrouble {
    QString path;
    // What stands there in place of a file; "" when the path was opened.
    QString refusal;
    bool saved = true;  // false: a save failed, `reason` says why
    QString reason;
};
// Told of every refusal and every checked save (GUI thread).
using SettingsTroubleHook = std::function<void(const SettingsTrouble&)>;
void setSettingsTroubleHook(SettingsTroubleHook hook);

class GuardedSettings : public QSettings {
    Q_OBJECT

public:
    // The store of the user scope in `format` (the native one by default).
    GuardedSettings(QSettings::Format format, const QString& organisation, const QString& application);
    GuardedSettings(const QString& organisation, const QString& application);
    ~GuardedSettings() override;

    // The file as an object finds it: a save replaces it (a new file renamed
    // over it) or makes it.
    struct Seen {
        bool exists = false;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        bool operator==(const Seen&) const = default;
    };

private:
    // The format that keeps the store away from a path found to be no file.
    static QSettings::Format lookAt(QSettings::Format format, const QString& organisation, const QString& application);
    static Seen seenAt(const QString& path);

    // As the object began: a save made before its end (an explicit sync) is
    // checked too.
    Seen m_began = seenAt(fileName());
};

}  // namespace QtUtils
