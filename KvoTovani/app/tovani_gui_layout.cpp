// The main window's default layout and geometry, built in code once and
// kept as the saved-state and saved-geometry records that "Reset layout"
// and a first start bring back; and the fitting of either, or of a saved
// one, to the screen the window opens on.
#include "app/tovani_gui.h"

#include "ui_tovani_gui.h"

#include "app/tovani_docks.h"

#include "widgets/qtutils_showtext.h"
#include "widgets/qtutils_windows.h"

#include <QtCore/QList>
#include <QtGui/QResizeEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLayout>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QTreeView>

#include <algorithm>

namespace KvoTovani {

namespace {

// The docks below the chats take at most this part of a low window's height.
constexpr int bottomDocksShare = 4;
// The height of the window in the default layout.
constexpr int defaultHeight = 802;
// The rows a list or text in a dock shows at least: the tallest dock below
// the chats (the chat history, its list under three rows of controls) sets
// how low they can go, and a list scrolls.
constexpr int lowDockRows = 1;

// A screen too low for the default layout.
bool onLowScreen(const QWidget* window)
{
    const QScreen* shown = window->screen();
    const int frame = window->style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8;
    return shown && shown->availableGeometry().height() < defaultHeight + frame;
}

}  // namespace

void Gui::buildDefaultLayout()
{
    // Their scroll bars hold the lists and texts of the docks at about a
    // hundred pixels; a header and a row are enough when the window is low,
    // and the chats then keep the room.
    for (QDockWidget* dock : findChildren<QDockWidget*>()) {
        for (QAbstractScrollArea* area : dock->findChildren<QAbstractScrollArea*>()) {
            if (qobject_cast<QHeaderView*>(area))
                continue;
            const int rows = lowDockRows * (area->fontMetrics().height() + 4) + 2 * area->frameWidth();
            const auto* view = qobject_cast<QTreeView*>(area);
            const int header = view && !view->isHeaderHidden() ? view->header()->sizeHint().height() : 0;
            area->setMinimumHeight(std::min(area->minimumSizeHint().height(), header + rows));
        }
    }
    setGeometry(28, 68, 1538, defaultHeight);
    m_defaultGeometry = saveGeometry();

    // Supporters on the left; below the centre, over the full width, the
    // details above the client list, and beside them the chat history and
    // the canned responses as tabs, the history in front.
    addDockWidget(Qt::LeftDockWidgetArea, m_userListDock);
    addDockWidget(Qt::BottomDockWidgetArea, m_detailsDock);
    splitDockWidget(m_detailsDock, m_chatHistoryDock, Qt::Horizontal);
    splitDockWidget(m_detailsDock, m_clientListDock, Qt::Vertical);
    tabifyDockWidget(m_chatHistoryDock, m_cannedDock);
    for (QDockWidget* dock : findChildren<QDockWidget*>()) {
        dock->setFloating(false);
        dock->show();
    }
    m_chatHistoryDock->raise();
    m_ui->mainToolbar->show();

    layout()->activate();
    resizeDocks({m_userListDock}, {262}, Qt::Horizontal);
    resizeDocks({m_detailsDock, m_chatHistoryDock}, {719, 813}, Qt::Horizontal);
    resizeDocks({m_detailsDock, m_clientListDock}, {145, 164}, Qt::Vertical);
    m_defaultState = saveState(0);
}

void Gui::resetDockWidgets()
{
    restoreState(m_defaultState, 0);
    fitDocksToHeight();
}

void Gui::fitToScreen()
{
    // On a low screen the tool bar's text goes beside the icons, which
    // leaves the chats about two lines more.
    QtUtils::showTextBeside(m_ui->mainToolbar, onLowScreen(this));
    QtUtils::fitInScreen(this);
    fitDocksToHeight();
    // The window manager's frame is known only once the window is shown.
    QtUtils::fitInScreenWhenShown(this);
}

void Gui::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (isVisible())
        fitDocksToHeight();
}

void Gui::fitDocksToHeight()
{
    // Docks keep their heights when the window is lower than the one they
    // were laid out in, and the chats in the centre shrink to their
    // minimum: on a screen too low for the default layout the docks below
    // give up height first. Elsewhere they keep what the supporter made of
    // them.
    if (!onLowScreen(this) || height() >= defaultHeight)
        return;
    layout()->activate();
    QList<QDockWidget*> below;
    QList<int> heights;
    int top = height();
    int bottom = 0;
    for (QDockWidget* dock : findChildren<QDockWidget*>()) {
        // A dock behind another one's tab is kept outside the window.
        if (dock->isFloating() || !dock->isVisible() || dockWidgetArea(dock) != Qt::BottomDockWidgetArea ||
            !rect().intersects(dock->geometry()))
            continue;
        below << dock;
        heights << dock->height();
        top = std::min(top, dock->y());
        bottom = std::max(bottom, dock->y() + dock->height());
    }
    const int most = height() / bottomDocksShare;
    if (below.isEmpty() || bottom - top <= most)
        return;
    for (int& each : heights)
        each = each * most / (bottom - top);
    resizeDocks(below, heights, Qt::Vertical);
}

}  // namespace KvoTovani
