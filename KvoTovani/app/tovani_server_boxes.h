// The message boxes of server dialogs ("!error", "!warning", "!information").
// A server may send thousands in one batch, and each box is a window, so at
// most protocolLimits().messageBoxes are open at once; the window side's
// hooks turn the rest into events (EventServerDialog), which wait in the
// events list as pop-ups do and open their box when accepted.
//
// GUI thread only; nothing throws.
#pragma once

#include <QtCore/QString>
#include <QtCore/QtGlobal>

namespace KvoTovani {

// The server message boxes open now.
int openServerBoxes();
// Opens a box without parent, modal but not blocking, deleted when closed:
// kind 0 critical, 1 warning, 2 information, other values no icon. The
// server's HTML is measured first (model/tovani_layout_gate.h), so the box
// opens from the event loop, in the order the messages came, and counts
// as open from now. It opens only at a pause in the supporter's typing and
// takes no keys of a sentence (widgets/qtutils_typing_pause.h): over a chat
// input holding a draft (ChatWidget::holdsDraft) every key goes on to the
// input, Return sending the line, and over an empty one only Return and
// Escape answer it. It shows as
// sent, unless it costs too much to lay out (then simplified) or names a
// local file or an address: a label would read that itself, so the message
// then shows as plain text.
void showServerBox(int kind, const QString& title, const QString& text);

// What a box's text may cost to lay out before it shows simplified: a box
// lays its label out several times to find its size, and shows a short
// text (a message of pages is read elsewhere).
qint64 serverBoxBudgetNs();
// Sets that budget for boxes measured from now and returns the one before.
// A test that is not about cost gives a large one, so that a busy machine
// does not simplify its texts.
qint64 setServerBoxBudgetNs(qint64 budgetNs);

}  // namespace KvoTovani
