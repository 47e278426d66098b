/*
 * Keeps the button style of a tool bar in step with its orientation and the m_beside choice, which
 * meet in refresh().
 */
#include "widgets/qtutils_showtext.h"

#include <QToolBar>
#include <QToolButton>

namespace QtUtils {

void showText(QToolBar* toolBar)
{
    // Not leaked: the constructor makes the tool bar its parent.
    new ShowTextQToolBar(toolBar);
}

ShowTextQToolBar::ShowTextQToolBar(QToolBar* toolBar) : QObject(toolBar), m_toolBar(toolBar)
{
    connect(toolBar, &QToolBar::orientationChanged, this, &ShowTextQToolBar::refresh);
    refresh();
}

void showTextBeside(QToolBar* toolBar, bool beside)
{
    // The helper is found again as a direct child, so no registry is needed.
    if (auto* shown = toolBar->findChild<ShowTextQToolBar*>(QString(), Qt::FindDirectChildrenOnly))
        shown->setBeside(beside);
}

void ShowTextQToolBar::setBeside(bool beside)
{
    if (beside == m_beside)
        return;
    m_beside = beside;
    refresh();
}

void ShowTextQToolBar::refresh()
{
    if (!m_toolBar)
        return;
    const Qt::ToolButtonStyle style = m_toolBar->orientation() == Qt::Horizontal && !m_beside
        ? Qt::ToolButtonTextUnderIcon
        : Qt::ToolButtonTextBesideIcon;
    // Buttons are set one by one, including those nested in other widgets.
    for (QToolButton* button : m_toolBar->findChildren<QToolButton*>())
        button->setToolButtonStyle(style);
    m_toolBar->setToolButtonStyle(style);
}

}  // namespace QtUtils
