// Window helpers: bringing a window to the front, embedding a child, modal
// dialogs that delete themselves, enabling children, the pop-up style.
// GUI thread only; nothing throws except allocation failures.
#pragma once

class QDialog;
class QWidget;

namespace QtUtils {

// Visible, not minimised and the active window.
bool isInFront(QWidget* widget);
// Clears the minimised state, shows, raises and activates the widget; on X11
// it also asks the window manager the way a task bar does (see
// core/qtutils_wm_activate.h).
void putInFront(QWidget* widget);
// Puts the top-level widget in front (putInFront) each time its window has
// been mapped and exposed, which is when a window manager can activate it:
// for a window without a parent, which a window manager may map behind
// another. Ends with the widget.
void putInFrontWhenShown(QWidget* widget);
// Adds child to container's layout, giving it a vertical box layout when it
// has none; a margin of 0 or more sets the layout's margins, a negative one
// leaves them.
void embedWidget(QWidget* container, QWidget* child, int margin);
// Shrinks and moves a top-level widget that is neither maximised nor full
// screen so that it and its frame lie in the available area of the screen
// it opens on (the one under its centre, else the primary screen), never
// below its minimum size. Before the first show the frame is taken to be a
// title bar of the style's height and thin borders, and a widget not yet
// sized is taken at its size hint; one not yet placed is only shrunk.
void fitInScreen(QWidget* widget);
// fitInScreen each time the top-level widget's window has been mapped and
// exposed, when the frame the window manager drew is known. Ends with the
// widget.
void fitInScreenWhenShown(QWidget* widget);
// Shows the dialog modal without a nested event loop, fitted to its screen
// (fitInScreen, and again once shown); it deletes itself when closed.
void showModalDeleteOnClose(QDialog* dialog);
// Enables or disables every direct child that is a widget.
void setEnabledForAllChidren(QWidget* widget, bool enabled);
// A frameless tool-tip window that stays on top.
void notificationStyle(QWidget* widget);

}  // namespace QtUtils
