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
// the widget that had the keyboard before it showed (when there was none,
// nowhere), so that it neither answers the dialog nor is swallowed by it.
// The first key after such a pause is the dialog's, and so is every later
// one.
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

namespace QtUtils {

void watchTyping();
// The pause in milliseconds; 1000 unless set.
int typingPauseMs();
void setTypingPauseMs(int ms);
// Takes the dialog over as showModalDeleteOnClose() does; it is deleted when
// closed, and a dialog deleted while it waits is passed over.
void showModalAtTypingPause(QDialog* dialog);
// Runs `work` once at the pause, from the event loop (at once for a pause of
// 0); nothing when `context` was deleted meanwhile.
void runAtTypingPause(QObject* context, std::function<void()> work);

}  // namespace QtUtils
