#include "app/tovani_event.h"

#include "app/tovani_event_manager.h"
#include "app/tovani_gui.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_connections.h"

#include "core/qtutils_vdb_optin.h"
#include "widgets/qtutils_notification.h"
#include "widgets/qtutils_windows.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

namespace KvoTovani {

namespace {

QPointer<Gui>& chosenWindow()
{
    static QPointer<Gui> window;
    return window;
}

bool chosen = false;

// The events that hold or await a pop-up window, oldest first.
QList<QPointer<Event>>& popupQueue()
{
    static QList<QPointer<Event>> queue;
    return queue;
}

bool popupsToSettle = false;

}  // namespace

Gui* eventWindow()
{
    return chosen ? chosenWindow().data() : gui();
}

void setEventWindow(Gui* window)
{
    chosen = true;
    chosenWindow() = window;
}

Event::Event(int connection) : m_connection(connection)
{
    Connections* registry = connections();
    connect(&registry->m_changed, &QtUtils::ThrottledSignal::signal, this, &Event::refresh);
    // A chat just left fires no model change, yet its pop-up must go.
    connect(registry, &Connections::chatLeft, this, &Event::refresh);
    if (Gui* window = eventWindow()) {
        connect(&window->m_windowChanged, &QtUtils::ThrottledSignal::signal, this, &Event::refresh);
        connect(this, &Event::selectClient, window, &Gui::selectClient);
        connect(this, &Event::focusChat, window, &Gui::focusChat);
    }
    // After the derived constructor, so that the kind's virtuals answer.
    QTimer::singleShot(0, this, &Event::run);
}

Event::~Event()
{
    // A held window may be going with this event: older ones may get theirs back.
    if (!popupQueue().isEmpty())
        schedulePopupSettling();
    Events* manager = events();
    auto entry = manager->m_unique_event.find(m_unique_id);
    if (!m_unique_id.isEmpty() && entry != manager->m_unique_event.end() && entry.value() == this)
        manager->m_unique_event.erase(entry);
    if (m_kind)
        manager->removeLive(this, m_kind);
    if (m_level >= 0)
        manager->decLevel(m_level, m_connection);
    if (m_hidden)
        manager->removeHidden();
}

bool Event::allowHide() const
{
    return true;
}

QString Event::popupMessage() const
{
    return QString();
}

QIcon Event::icon() const
{
    return QIcon();
}

bool Event::valid() const
{
    return true;
}

void Event::uniqueId(QString& id, bool&) const
{
    id.clear();
}

bool Event::showOnlyIfHidden() const
{
    return false;
}

void Event::accept() {}

bool Event::is_valid() const
{
    Gui* window = eventWindow();
    if ((m_hidden || showOnlyIfHidden()) && window && QtUtils::isInFront(window))
        return false;
    return valid();
}

void Event::run()
{
    Events* manager = events();
    bool cancel = true;
    QString id;
    uniqueId(id, cancel);
    if (!id.isEmpty()) {
        const QPointer<Event> older = manager->m_unique_event.value(id);
        if (older && older != this) {
            if (cancel) {
                // The newest occurrence wins once the older one is gone.
                older->deleteLater();
                QTimer::singleShot(0, this, &Event::run);
            } else {
                deleteLater();
            }
            return;
        }
        manager->m_unique_event.insert(id, this);
        m_unique_id = id;
    }
    if (!is_valid() || !countKept()) {
        deleteLater();
        return;
    }
    m_level = level();
    manager->incLevel(m_level, m_connection);
    m_kind = metaObject()->className();
    manager->addLive(this, m_kind);

    if (manager->hideNotifications && allowHide()) {
        m_hidden = true;
        manager->addHidden();
        refresh();
        return;
    }
    popupQueue().append(this);
    schedulePopupSettling();
    if (manager->hideNotificationsTimeout && allowHide()) {
        const int delay = delay_to_int(static_cast<long long>(manager->hideNotificationsAfterSeconds) * 1000);
        QTimer::singleShot(delay, this, &Event::hideEvent);
    }
}

bool Event::countKept()
{
    const ConnectionState* state = connections()->connection_state(m_connection);
    if (!state)
        return true;
    const qint64 bytes = storedBytes(message()) + storedBytes(popupMessage());
    if (!state->m_ledger->admits(0, bytes))
        return false;
    m_kept = LedgerShare(state->m_ledger);
    m_kept.set(bytes);
    return true;
}

void Event::schedulePopupSettling()
{
    if (popupsToSettle || !QCoreApplication::instance())
        return;
    popupsToSettle = true;
    QTimer::singleShot(0, QCoreApplication::instance(), &Event::settlePopups);
}

void Event::settlePopups()
{
    popupsToSettle = false;
    QList<QPointer<Event>>& queue = popupQueue();
    // A hidden event without a window never shows again.
    const auto gone = [](const QPointer<Event>& event) { return !event || (event->m_hidden && !event->m_popup); };
    queue.removeIf(gone);
    const qsizetype firstHeld = qMax<qsizetype>(0, queue.size() - max_popup_windows);
    qsizetype newestHolding = -1;
    for (qsizetype index = 0; index < queue.size(); ++index) {
        if (!queue.at(index)->m_popup)
            continue;
        if (index < firstHeld)
            queue.at(index)->closePopup();
        else
            newestHolding = index;
    }
    // Only above every held window: a window made now lies over the others.
    for (qsizetype index = qMax(firstHeld, newestHolding + 1); index < queue.size(); ++index) {
        if (!queue.at(index)->m_hidden)
            queue.at(index)->showPopup();
    }
    queue.removeIf(gone);
}

void Event::showPopup()
{
    QtUtils::Notification* popup = QtUtils::showNotification(message(), popupMessage(), icon());
    m_popup = popup;
    connect(this, &QObject::destroyed, popup, &QObject::deleteLater);
    connect(popup, &QObject::destroyed, this, &QObject::deleteLater);
    connect(popup, &QDialog::accepted, this, &Event::accept);
}

void Event::closePopup()
{
    QtUtils::Notification* popup = m_popup;
    m_popup = nullptr;
    // Covered, not closed by the supporter: the event goes on.
    disconnect(popup, nullptr, this, nullptr);
    delete popup;
}

void Event::refresh()
{
    if (!is_valid())
        deleteLater();
}

void Event::hideEvent()
{
    // The window stays until the event ends or newer ones cover it.
    if (m_popup)
        m_popup->hide();
    if (m_hidden)
        return;
    m_hidden = true;
    events()->addHidden();
    // Hidden while the supporter has the window in front, it is over; no
    // change of the window or the model may follow to tell it so, and until
    // then the tray would show it as pending.
    refresh();
}

void Event::qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect)
{
    bool cancel = true;
    QString id;
    uniqueId(id, cancel);
    inspect->addMember(QStringLiteral("m_unique_id"), m_unique_id);
    inspect->addMember(QStringLiteral("is_valid()"), is_valid());
    inspect->addMember(QStringLiteral("level()"), level());
    inspect->addMember(QStringLiteral("message()"), message());
    inspect->addMember(QStringLiteral("popupMessage()"), popupMessage());
    inspect->addMember(QStringLiteral("icon()"), icon());
    inspect->addMember(QStringLiteral("valid()"), valid());
    inspect->addMember(QStringLiteral("uniqueId_id"), id);
    inspect->addMember(QStringLiteral("uniqueId_cancel"), cancel);
    inspect->addMember(QStringLiteral("showOnlyIfHidden()"), showOnlyIfHidden());
}

}  // namespace KvoTovani
