// The main window's default layout and geometry, built in code once and
// kept as the saved-state and saved-geometry records that "Reset layout"
// and a first start bring back; and the fitting of either, or of a saved
// one, to the screen the window opens on.
#include "app/tovani_gui.h"

#include "ui_tovani_gui.h"

#include "app/tovani_docks.h"

#include "widgets/qtutils_windows.h"

#include <QtCore/QList>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QLayout>
#include <QtWidgets/QToolBar>

#include <algorithm>

namespace KvoTovani {

namespace {

// The docks below the chats take at most this part of a low window's height.
constexpr int bottomDocksShare = 4;

}  // namespace

void Gui::buildDefaultLayout()
{
    setGeometry(28, 68, 1538, 802);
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
    QtUtils::fitInScreen(this);
    fitDocksToHeight();
}

void Gui::fitDocksToHeight()
{
    // Docks keep their heights when the window is lower than the one they
    // were laid out in, and the chats in the centre shrink to their
    // minimum: on a small screen the docks below give up height first.
    layout()->activate();
    QList<QDockWidget*> below;
    QList<int> heights;
    int top = height();
    int bottom = 0;
    for (QDockWidget* dock : findChildren<QDockWidget*>()) {
        if (dock->isFloating() || !dock->isVisible() || dockWidgetArea(dock) != Qt::BottomDockWidgetArea)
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
