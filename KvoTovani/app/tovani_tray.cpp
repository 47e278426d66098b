// The main window's tray icon: its menu, the double click that hides and
// shows the window, and the picture that sums up the first four
// connections' statuses - or the alert mark while important pop-ups are
// hidden. Its refresh also adds the Status menu's per-connection submenus.
#include "app/tovani_gui.h"

#include "ui_tovani_gui.h"

#include "app/tovani_event_manager.h"
#include "app/tovani_status_menu.h"
#include "model/tovani_connections.h"

#include "core/qtutils_app.h"
#include "widgets/qtutils_windows.h"

#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtGui/QPixmapCache>
#include <QtWidgets/QMenu>

#include <algorithm>

namespace KvoTovani {

namespace {

QString iconPath(const char* name)
{
    return QStringLiteral(":/tovani_icons/") + QString::fromLatin1(name);
}

// statusPicture skips status 3 before asking for a badge, so the default picture stands for the
// remaining values other than 0 and 1.
const char* badgeFile(int status)
{
    switch (status) {
    case 0:
        return "close.png";
    case 1:
        return "stop.png";
    default:
        return "time.png";
    }
}

// A picture scaled once and then kept in the process-wide pixmap cache.
QPixmap scaledPicture(const QString& cacheKey, const char* file, const QSize& size, bool* loaded)
{
    // A cached picture is returned without touching the file. The caller's key therefore has to
    // name everything that affects the result, as no other check is made.
    QPixmap picture;
    if (QPixmapCache::find(cacheKey, &picture)) {
        *loaded = true;
        return picture;
    }
    QPixmap source(iconPath(file));
    *loaded = !source.isNull();
    // A picture that failed to load is not put in the cache, so the next call tries the file
    // again. The caller gets a null pixmap and must look at the flag.
    if (!*loaded)
        return picture;
    picture = source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPixmapCache::insert(cacheKey, picture);
    return picture;
}

// Quadrants of the picture for n statuses, in the order the statuses take them.
QList<QPoint> badgePositions(int count, const QSize& badge)
{
    // The badge is half the base picture each way, so its own size is also the offset of the
    // second column and row: on a 32x32 base the badge is 16x16 and the bottom right quadrant
    // starts at (16, 16).
    const QPoint topLeft(0, 0);
    const QPoint bottomLeft(0, badge.height());
    const QPoint topRight(badge.width(), 0);
    const QPoint bottomRight(badge.width(), badge.height());
    switch (count) {
    case 1:
        return {bottomRight};
    case 2:
        return {topRight, bottomRight};
    case 3:
        return {topLeft, bottomLeft, topRight};
    // Four places are the most there are. refreshTrayIcon passes one to four statuses, which keeps
    // statusPicture's index into this list in range.
    default:
        return {topLeft, bottomLeft, topRight, bottomRight};
    }
}

// A connection with status 3 gets no badge but still uses up its place. For the statuses 3 and 1
// the base is grey, the top right quadrant stays clear and stop.png goes to the bottom right.
QPixmap statusPicture(const QList<int>& statuses)
{
    const bool allAvailable = std::all_of(statuses.cbegin(), statuses.cend(), [](int each) { return each == 3; });
    QPixmap base(iconPath(allAvailable ? "tovani.png" : "tovani_grey.png"));
    const QSize badge(base.width() / 2, base.height() / 2);
    const QList<QPoint> positions = badgePositions(static_cast<int>(statuses.size()), badge);
    QPainter painter(&base);
    for (qsizetype index = 0; index < statuses.size(); ++index) {
        const int status = statuses[index];
        if (status == 3)
            continue;
        // The size is part of the key because the cached picture is already scaled; status 1 on a
        // 32x32 base gives a key ending in "1::16x16".
        const QString key =
            QStringLiteral("KvoTovani::Gui::cstatus::%1::%2x%3").arg(status).arg(badge.width()).arg(badge.height());
        bool loaded = false;
        const QPixmap picture = scaledPicture(key, badgeFile(status), badge, &loaded);
        if (loaded)
            painter.drawPixmap(positions[index], picture);
    }
    return base;
}

// The mark covers two thirds of the grey base and is shifted by one third, so it ends at the
// bottom right corner: on a 48x48 base it is 32x32 and starts at (16, 16). If the mark cannot be
// loaded, the ordinary coloured picture is used.
QPixmap pendingPicture()
{
    QPixmap base(iconPath("tovani_grey.png"));
    const QSize third(base.width() / 3, base.height() / 3);
    bool loaded = false;
    const QPixmap mark =
        scaledPicture(QStringLiteral("KvoTovani::Gui::cstatus::pending"), "exclamation.png", third * 2, &loaded);
    if (!loaded)
        return QPixmap(iconPath("tovani.png"));
    QPainter painter(&base);
    painter.drawPixmap(third.width(), third.height(), mark);
    return base;
}

}  // namespace

void Gui::createTrayIcon()
{
    // A second call changes nothing, so there is one icon and one connection to the levels signal.
    if (m_tray)
        return;
    m_tray = new QSystemTrayIcon(QIcon(iconPath("tovani.png")), this);
    m_tray->setToolTip(QtUtils::applicationName());
    connect(m_tray, &QSystemTrayIcon::activated, this, &Gui::trayIconClicked);

    auto* menu = new QMenu(this);
    QAction* show = menu->addAction(QIcon(iconPath("tovani.png")), QtUtils::applicationName());
    connect(show, &QAction::triggered, this, &Gui::showGui);
    menu->setDefaultAction(show);
    menu->addSeparator();
    fillStatusMenu(menu);
    menu->addSeparator();
    menu->addAction(m_ui->action_Quit);

    m_tray->setToolTip(QtUtils::applicationName() + QLatin1Char(' ') + QtUtils::applicationVersion());
    m_tray->setContextMenu(menu);
    m_tray->show();
    connect(&events()->m_levelsChanged, &QtUtils::ThrottledSignal::signal, this, &Gui::refreshTrayIcon);
}

void Gui::trayIconClicked(QSystemTrayIcon::ActivationReason reason)
{
    // A single click only selects on some desktops; the menu's first entry
    // shows the window everywhere.
    if (reason != QSystemTrayIcon::DoubleClick)
        return;
    // A minimized window still counts as visible in Qt, so it is tested separately and brought to
    // the front instead of hidden.
    if (isVisible() && !isMinimized())
        hide();
    else
        QtUtils::putInFront(this);
}

void Gui::refreshTrayIcon()
{
    if (!m_tray)
        return;
    QString key;
    QList<int> statuses;
    const bool pending = events()->anyImportantHidden();
    if (pending) {
        key = QStringLiteral("pending");
    } else {
        Connections* registry = connections();
        for (int id : registry->connections()) {
            // This stands before the limit of four, so connections beyond the fourth still get
            // their submenu although the picture leaves them out.
            if (ConnectionStatusMenu::needsMenu(id))
                m_statusMenu->addMenu(new ConnectionStatusMenu(m_statusMenu, this, id));
            if (statuses.size() < 4) {
                // A connection that is being processed counts as 0 whatever its effective status
                // is.
                statuses << (registry->connectionProcessing(id)
                                 ? 0
                                 : static_cast<int>(registry->effectiveStatus(id, nullptr)));
            }
        }
        // Without connections the picture is the grey base with one close.png badge at the bottom
        // right.
        if (statuses.isEmpty())
            statuses << 0;
        // The key keeps the order, since the order decides the quadrants: "3;0;" and "0;3;" are
        // different pictures.
        for (int status : statuses)
            key += QString::number(status) + QLatin1Char(';');
    }
    if (key == m_last_tray_icon)
        return;
    m_last_tray_icon = key;
    if (QIcon* cached = m_trayIcons.object(key)) {
        m_tray->setIcon(*cached);
        return;
    }
    auto* icon = new QIcon(pending ? pendingPicture() : statusPicture(statuses));
    // The tray gets its copy first, because insert() hands the icon over to the cache and the
    // pointer should not be used afterwards.
    m_tray->setIcon(*icon);
    m_trayIcons.insert(key, icon);
}

}  // namespace KvoTovani
