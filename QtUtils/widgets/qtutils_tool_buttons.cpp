/*
 * Gives an existing tool button a flat look, with its click going either to a given receiver or to
 * the popup of a given menu.
 */
#include "widgets/qtutils_tool_buttons.h"

#include <QMenu>
#include <QToolButton>

namespace QtUtils {

void flatToolButton(QToolButton* button, QObject* receiver, const char* member, const QString& text,
                    const QIcon& icon)
{
    button->setText(text);
    if (!icon.isNull())
        button->setIcon(icon);
    button->setAutoRaise(true);
    // The string-based connect is needed because member arrives as SLOT or SIGNAL text; a wrong
    // signature shows only at run time.
    QObject::connect(button, SIGNAL(clicked()), receiver, member);
}

void flatMenuToolButton(QToolButton* button, QMenu* menu, const QString& text, const QIcon& icon)
{
    button->setText(text);
    if (!icon.isNull())
        button->setIcon(icon);
    button->setMenu(menu);
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::MenuButtonPopup);
    // A click on the button itself opens the menu too, not only the arrow.
    QObject::connect(button, &QToolButton::clicked, button, &QToolButton::showMenu);
}

}  // namespace QtUtils
