// The main window's default layout and geometry, built in code once and
// kept as the saved-state and saved-geometry records that "Reset layout"
// and a first start bring back.
#include "app/tovani_gui.h"

#include "ui_tovani_gui.h"

#include "app/tovani_docks.h"

#include <QtCore/QList>
#include <QtWidgets/QLayout>
#include <QtWidgets/QToolBar>

namespace KvoTovani {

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
}

}  // namespace KvoTovani
