// Flat tool buttons: auto-raised, with text and an optional icon, either
// connected to a receiver or opening a menu on any click. GUI thread only;
// nothing throws except allocation failures. The caller keeps ownership of
// the button, the receiver and the menu.
#pragma once

#include <QIcon>
#include <QString>

class QMenu;
class QObject;
class QToolButton;

namespace QtUtils {

// member is given as SLOT(...) or SIGNAL(...); a null icon is not set.
void flatToolButton(QToolButton* button, QObject* receiver, const char* member, const QString& text,
                    const QIcon& icon);
void flatMenuToolButton(QToolButton* button, QMenu* menu, const QString& text, const QIcon& icon);

}  // namespace QtUtils
