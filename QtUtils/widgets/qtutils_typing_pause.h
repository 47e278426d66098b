// QtUtils: modal dialogs that open by themselves (a server's message), and
// whatever else would move the keyboard away by itself, only at a pause in
// the user's typing; a dialog never takes the keys of a sentence.
//
// A dialog that comes while the user types takes the keys meant for another
// window: a blank or Return typed on presses its default button, so it
// closes unread, and the rest of the sentence is lost. watchTyping() has the
// program note each key the user presses in any of its windows (an event
// filter on the application, made once and owned by it);
// showModalAtTypingPause() then shows a dialog as showModalDeleteOnClose()
// does (widgets/qtutils_windows.h), but only once no key has been pressed
// for typingPauseMs(). Until then the dialog waits hidden, looked at on a
// timer as a waiting pop-up looks at the modal dialogs
// (widgets/qtutils_notification.h); dialogs that wait show in the order they
// were given. A look that comes late (the event loop was held) shows nothing
// that turn: keys typed meanwhile may still wait to be delivered.
//
// Once shown, the dialog takes no keys while the typing goes on: a key that
// reaches it less than half the typing pause after the previous key press
// (by the events' own times), or less than that after it showed, goes on to
// the widget that has the keyboard in the window that had it before the
// dialog showed (when there was none, nowhere; through any such dialogs
// shown over that one), so that it neither answers the dialog nor is
// swallowed by it. A pause in the typing is no end of a sentence either:
// while that widget holds a draft (as the test given with the dialog says:
// words typed and not yet sent), every key goes on to it, Return too; and
// while it takes typed text (an input) and holds none, only Return, Enter
// and Escape after such a pause are the dialog's, the other keys go on into
// the input. So a dialog over an input is answered with the mouse (it stays
// modal) or with Return or Escape once the input is empty: it is meant for
// message boxes. Over any other widget the first key after such a pause is
// the dialog's, and so is every later one.
//
// runAtTypingPause() has other work wait for the pause in the same way and
// in the same order as the dialogs, for what moves the keyboard focus (a
// tab made current and its input focused): keys typed on reach the widget
// they were typed into, not one that took the focus in the middle of a word.
//
// Without watchTyping(), keys count only from the first dialog or work given.
// A pause of 0 shows a dialog at once and lets it take every key, and runs
// work at once. GUI thread only; nothing throws but allocation failures.
#pragma once

#include <functional>

class QDialog;
class QObject;
class QWidget;

namespace QtUtils {

void watchTyping();
// The pause in milliseconds; 1000 unless set.
int typingPauseMs();
void setTypingPauseMs(int ms);
// Whether a widget holds a draft; called with the widget that has the keys
// under a shown dialog, at each key that reaches the dialog.
using DraftTest = std::function<bool(const QWidget*)>;

// Takes the dialog over as showModalDeleteOnClose() does; it is deleted when
// closed, and a dialog deleted while it waits is passed over. Without a
// test, no widget holds a draft.
void showModalAtTypingPause(QDialog* dialog, DraftTest holdsDraft = {});
// Runs `work` once at the pause, from the event loop (at once for a pause of
// 0); nothing when `context` was deleted meanwhile.
void runAtTypingPause(QObject* context, std::function<void()> work);

}  // namespace QtUtils
