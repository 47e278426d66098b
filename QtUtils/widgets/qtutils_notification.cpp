#include "widgets/qtutils_notification.h"

#include "ui_qtutils_notification.h"

#include "core/qtutils_fonts.h"
#include "core/qtutils_text_bounds.h"
#include "widgets/qtutils_windows.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace QtUtils {

namespace {

constexpr int slide_step = 3;
constexpr int slide_interval_ms = 10;
constexpr int icon_size = 24;
// How often a waiting pop-up looks whether the modal dialogs have closed.
constexpr int wait_interval_ms = 200;

QRect primary_work_area()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// A window that blocks all the others (the pop-up has no parent, so a
// window-modal dialog never blocks it).
bool modal_dialog_open()
{
    const QList<QWindow*> windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.cbegin(), windows.cend(), [](const QWindow* window) {
        return window->isVisible() && window->modality() == Qt::ApplicationModal;
    });
}

}  // namespace

QPoint notificationRestPosition(const QRect& workArea, const QSize& window)
{
    return {workArea.x() + workArea.width() - window.width() - 30,
            workArea.y() + workArea.height() - window.height() - 10};
}

Notification::Notification() : m_ui(std::make_unique<Ui::QtUtilsNotification>())
{
    m_ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    notificationStyle(this);
    layout()->setContentsMargins(9, 9, 9, 9);
    connect(m_ui->closeButton, &QToolButton::clicked, this, &QDialog::reject);
}

Notification::~Notification() = default;

bool Notification::limit_qlabel(QLabel* label, int limit)
{
    if (label->minimumSizeHint().width() <= limit)
        return false;
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setMaximumWidth(limit);
    return true;
}

void Notification::changeNotification(const QString& title, const QString& text, const QIcon& icon)
{
    setWindowTitle(title);
    // What a pop-up says may come from a server or a visitor.
    m_ui->messageLabel->setText(shownText(title));
    m_ui->actionLabel->setText(shownText(text));
    m_ui->actionLabel->setVisible(!text.isEmpty());
    const QIcon shown = icon.isNull() ? QIcon(QStringLiteral(":/qtutils_notification/info.png")) : icon;
    m_ui->iconLabel->setPixmap(shown.pixmap(QSize(icon_size, icon_size), QIcon::Normal, QIcon::Off));
    m_ui->iconLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_ui->iconLabel->setFixedSize(icon_size, icon_size);

    const QScreen* holder = screen();
    const int limit = holder ? holder->availableGeometry().width() * 5 / 6 : 0;
    const bool message_cut = limit_qlabel(m_ui->messageLabel, limit);
    const bool action_cut = limit_qlabel(m_ui->actionLabel, limit);
    // The window's minimum size must follow the new limits now: a shown
    // window has already grown to the uncut text, and a stale minimum
    // would keep it that wide.
    layout()->activate();
    if (message_cut || action_cut)
        resize(limit, minimumSizeHint().height());
    else
        resize(minimumSizeHint());
}

void Notification::runTimer(int interval)
{
    if (!m_timer) {
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, &Notification::position);
    }
    m_timer->setInterval(interval);
    if (!m_timer->isActive())
        m_timer->start();
}

void Notification::stopTimer()
{
    // Its own slot may be running; a later start makes a new one.
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
    }
    m_timer = nullptr;
}

void Notification::wait()
{
    m_waiting = true;
    if (isVisible()) {
        m_steppingAside = true;
        hide();
        m_steppingAside = false;
    }
    runTimer(wait_interval_ms);
}

void Notification::setVisible(bool visible)
{
    // Hidden by its owner, it stays hidden.
    if (!visible && !m_steppingAside) {
        m_waiting = false;
        stopTimer();
    }
    QDialog::setVisible(visible);
}

bool Notification::event(QEvent* event)
{
    // From within the dialog's show: hidden on the timer's next turn.
    if (event->type() == QEvent::WindowBlocked && isVisible())
        runTimer(slide_interval_ms);
    return QDialog::event(event);
}

void Notification::position()
{
    if (!isVisible() && !m_waiting) {
        stopTimer();
        return;
    }
    if (modal_dialog_open()) {
        wait();
        return;
    }
    const QPoint rest = notificationRestPosition(m_workArea, size());
    if (m_waiting) {
        m_waiting = false;
        // Up again from below the work area, where the pop-up first came from.
        move(rest.x(), m_workArea.y() + m_workArea.height() + 10);
        show();
        runTimer(slide_interval_ms);
        return;
    }
    const int next = y() - slide_step;
    int top = next;
    if (rest.y() >= next) {
        stopTimer();
        top = rest.y();
    }
    move(rest.x(), top);
}

bool Notification::eventFilter(QObject* watched, QEvent* event)
{
    const bool ours =
        watched == this || watched == m_ui->messageLabel || watched == m_ui->actionLabel || watched == m_ui->iconLabel;
    if (ours && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        accept();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void Notification::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    QLinearGradient frame(0, 0, 0, height());
    frame.setColorAt(0, QColor(204, 204, 204));
    frame.setColorAt(1, QColor(102, 102, 102));
    painter.fillRect(rect(), frame);
    QLinearGradient panel(0, 0, 0, height());
    panel.setColorAt(0, QColor(255, 255, 255));
    panel.setColorAt(1, QColor(238, 238, 255));
    painter.fillRect(QRect(2, 2, width() - 4, height() - 4), panel);
}

Notification* showNotification(const QString& title, const QString& text, const QIcon& icon)
{
    auto* notification = new Notification;
    for (QWidget* watched :
         std::initializer_list<QWidget*>{notification->m_ui->messageLabel, notification->m_ui->actionLabel,
                                         notification->m_ui->iconLabel, notification})
        watched->installEventFilter(notification);
    notification->m_ui->messageLabel->setFont(makeBold(setPointSize(12, notification->m_ui->messageLabel->font())));
    notification->m_ui->actionLabel->setFont(makeItalic(setPointSize(12, notification->m_ui->actionLabel->font())));
    notification->changeNotification(title, text, icon);

    notification->m_workArea = primary_work_area();
    notification->move(notification->m_workArea.x(),
                       notification->m_workArea.y() + notification->m_workArea.height() + 10);
    // A tool window shown without activation: the pop-up never takes the
    // keyboard from the window the user is typing in.
    notification->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    notification->setAttribute(Qt::WA_ShowWithoutActivating);

    if (modal_dialog_open()) {
        notification->wait();
        return notification;
    }
    notification->runTimer(slide_interval_ms);
    notification->show();
    return notification;
}

}  // namespace QtUtils
