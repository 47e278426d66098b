// KvoTovani::Event: one occurrence on one server connection that the
// supporter should notice - the abstract base of the ten notification
// events (tovani_events.h).
//
// An event manages itself: on the next turn of the event loop (run()) it
// checks whether an equal event is live (the newer one replaces the older or
// is dropped, as uniqueId() says) and whether it is still relevant, registers
// its level with the manager (events()), and pops up a desktop notification
// or stays hidden. A click on the pop-up runs accept() and ends both; closing
// the pop-up ends both; at every model change, window change or chat left it
// re-checks is_valid() and ends when that is false. The destructor undoes
// the registration and the counts.
//
// Every pop-up rests at one spot, a newer one over the older ones, so only
// the newest max_popup_windows events hold a window: when newer ones cover
// an event's pop-up, that window is closed and the event lives on, counted
// as before. Once no held window is left, the newest waiting events get
// theirs again, the newest on top. The windows are settled once per turn of
// the event loop, so a batch of events costs about what one pop-up costs.
//
// What a live event keeps (its message and its pop-up's) counts in its
// connection's ByteLedger while it lives; an event that would take the
// connection past its budget is refused as it starts (a log line, one
// notice) and ends unseen.
//
// Ownership: created with new and no parent by the window side's hooks; it
// deletes itself with deleteLater and owns its pop-up's lifetime through
// destroyed() connections. GUI thread only; nothing throws.
#pragma once

#include "model/tovani_byte_ledger.h"
#include "model/tovani_limits.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtGui/QIcon>

namespace QtUtils {
class Notification;
class VisualDebuggerInspect;
}

namespace KvoTovani {

class Gui;

constexpr int max_popup_windows = ProtocolLimits{}.popupWindows;

// The main window the events follow (in front, chat tabs, signals): the
// program's window unless set; tests set their own.
Gui* eventWindow();
void setEventWindow(Gui* window);

class Event : public QObject {
    Q_OBJECT

public:
    explicit Event(int connection);
    ~Event() override;

    virtual int level() const = 0;
    virtual QString message() const = 0;
    virtual bool allowHide() const;
    virtual QString popupMessage() const;
    virtual QIcon icon() const;
    virtual bool valid() const;
    // The id under which equal events meet, and whether a newer one cancels
    // the live one (true) or is dropped (false); empty: no uniqueness.
    virtual void uniqueId(QString& id, bool& cancel) const;
    virtual bool showOnlyIfHidden() const;

    // False when (hidden or relevant only while the window is not in front)
    // and the window is in front; otherwise valid().
    bool is_valid() const;

    QString m_unique_id;
    int m_level = -1;
    bool m_hidden = false;
    // Ended by the bound on live events of its kind, not by the supporter or
    // its occurrence: what it stands for is left as it is on the server.
    bool m_gaveWay = false;
    const int m_connection;

signals:
    void selectClient(int connection, QString client);
    void focusChat(int connection, QString chat);

public slots:
    virtual void accept();
    void qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect);

private slots:
    void run();
    void refresh();
    void hideEvent();

private:
    static void schedulePopupSettling();
    static void settlePopups();
    void showPopup();
    void closePopup();
    // Counts what the event keeps in its connection's ledger; false when
    // that is refused.
    bool countKept();

    QPointer<QtUtils::Notification> m_popup;
    // The kind under which the manager counts this event while it is live.
    const char* m_kind = nullptr;
    LedgerShare m_kept;
};

}  // namespace KvoTovani
