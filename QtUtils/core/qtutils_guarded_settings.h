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
// it so, and the trouble hook is told once a run. The first store of a path
// in a run removes the passing copies that runs which ended left beside the
// file (<file>.saving-PID-N, .check-PID-N, .expect-PID-N, .copy-PID-...: they
// may hold old secrets).
//
// Qt saves a change under a lock beside the file (<file>.lock, QLockFile)
// and waits for it without limit, opening whatever stands there. So a writer
// asks settingsLockFree() before it changes a key (the settings gate does):
// the lock's path is looked at like the file's and never opened unless it is
// a regular file; a lock that a program which ended left there is removed
// (another user's too, as a run under sudo leaves it), one that another
// program holds is waited for at most settingsLockWait; anything else, or a
// lock that stays, leaves that save unmade and told (SettingsTrouble::locked)
// and the writer keeps its change to itself.
//
// Only a store that was changed saves (a store that only reads writes
// nothing), when the object ends or when Qt's deferred save reaches it from
// the event loop; what it set is then saved and checked: the file Qt renamed
// into place is read again (under a passing name of its own: a hard link, or
// a copy where the file system has none) and must hold every key and value
// Qt writes for the values the object holds (a value Qt changes in writing,
// such as half a surrogate pair, is compared as Qt writes it), and be no
// larger than settingsReadLimit (the most the start reads). A save that fell
// short (a full disk, a file-size limit) or grew past the limit is undone:
// the file the save replaced (kept under a passing hard link, or copy, while
// the save runs) is put back, or the new file removed when there was none;
// when the one before could not be kept, the notice says so. A file that
// cannot be read back is not called saved. The outcome goes to the trouble
// hook: "" when the save is whole, else why not.
//
// Qt opens the path and takes the lock itself after the look: a node put
// there in that instant, or a lock taken and kept for good in it, is not
// seen. GUI thread only (the hook, the held state and Qt's global paths are
// process-wide); nothing throws but allocation.
#pragma once

#include <QtCore/QSettings>
#include <QtCore/QString>

#include <chrono>
#include <functional>
#include <sys/types.h>

class QEvent;

namespace QtUtils {

// A settings file holds kilobytes; a large desk's some hundred kilobytes.
constexpr qint64 settingsReadLimit = 4 * 1024 * 1024;

// A save of another program holds the lock for milliseconds.
constexpr std::chrono::milliseconds settingsLockWait{3000};

// Where a store of the user scope and the native format keeps the
// application's settings ("$XDG_CONFIG_HOME/ORGANISATION/APPLICATION.conf").
QString userSettingsPath(const QString& organisation, const QString& application);

// What stands at a path in place of a file, in words for the user, from its
// mode: a named pipe, a device, a socket, a folder, a link or "no regular
// file".
QString whatStandsThere(mode_t mode);

// What stands at a settings path, looked at through links without blocking
// and without opening anything but a regular file (opening a device may act
// on it). A regular file is opened to be read (fd(), closed with the look)
// and seen again through its descriptor.
class SettingsPathLook {
public:
    enum class Kind {
        Missing,  // nothing, or a link to nothing: the first save makes it
        Folder,
        File,  // fd() reads it; seen() is its stat
        NotAFile,  // words() say what stands there
        NotOpened,  // a file that could not be opened: words() say why
    };

    explicit SettingsPathLook(const QString& path);
    ~SettingsPathLook();
    SettingsPathLook(const SettingsPathLook&) = delete;
    SettingsPathLook& operator=(const SettingsPathLook&) = delete;

    Kind kind() const { return m_kind; }
    const QString& words() const { return m_words; }
    int fd() const { return m_fd; }
    qint64 size() const { return m_size; }

private:
    Kind m_kind = Kind::Missing;
    QString m_words;
    int m_fd = -1;
    qint64 m_size = 0;
};

// What stands at `path` in place of a file, in words for the user, or ""
// when it may be opened (missing, a folder, a regular file or a link to
// one).
QString settingsPathRefusal(const QString& path);

// While `away`, every store of the user scope reads an empty place (below a
// device, where every name fails) and none reads the path; a start decides
// it, a refusal sets it for the rest of the run.
void keepSettingsReadersAway(bool away);

// Whether a change to the file at `path` can be saved now: true when no
// lock is beside it, or one came free within settingsLockWait, or one left
// by a program that ended was removed. Otherwise false, and the trouble hook
// is told of a save not made (`locked`). A lock found held past the wait is
// not waited for again while it stays the same. GUI thread.
bool settingsLockFree(const QString& path);

struct SettingsTrouble {
    QString path;
    // What stands there in place of a file; "" when the path was opened.
    QString refusal;
    bool saved = true;  // false: a save failed, `reason` says why
    QString reason;
    // The save was not made: the file's lock is in the way (`reason`).
    bool locked = false;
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

protected:
    // Qt's save of a change (QEvent::UpdateRequest) is made here, guarded.
    bool event(QEvent* event) override;

private:
    // The format that keeps the store away from a path found to be no file.
    static QSettings::Format lookAt(QSettings::Format format, const QString& organisation, const QString& application);
    static Seen seenAt(const QString& path);
    void save();

    // As the object began, or as its last save left it: a save made since
    // (an explicit sync) is checked too.
    Seen m_began = seenAt(fileName());
};

}  // namespace QtUtils
