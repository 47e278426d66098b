// The server's answers to requests, as the protocol dispatcher hands them
// over: "!reply-error" with an id and a text, and "!reply-begin" with an id,
// a body and "!reply-end".
//
// A body is read by the structure its request type prescribes, never by
// looking for the terminator first, so a value that reads "!reply-end" cannot
// end a reply early and no line of a reply is ever taken for a command:
//   "?chat-history-from-to", "?chat-text": a count line and that many maps
//       (delivered as a list of maps);
//   "?chat-html4", "?chat-plain": a first line and one map (delivered as the
//       map with the first line under "__text__");
//   "?chat-meta": one map.
// Only then is "!reply-end" expected; lines before it are dropped with a log
// line. A body that does not end where its shape says (a count that promised
// more maps than follow, a map without its closing line) ends instead at the
// first "!reply-end" that stands where a key would, with a log line, and
// what was read up to there is delivered: a reply never takes a line past
// its own end marker, so the commands after it still run. A body that
// starts with "!reply-end" is empty (for the text types: unless the map
// that would follow is itself closed by "!reply-end", in which case the
// text is "!reply-end"). An empty text-type body delivers nothing, so its
// request ends by its time-out. The type comes from the pending request or,
// once it has ended, from the model's table of recent ids, so a late or
// repeated reply is read the same way and delivers nothing. An id never
// issued (or long forgotten) is skipped by scanning for "!reply-end". A
// reply cut off by the end of the batch takes what there is.
//
// GUI thread only; nothing throws but allocation.
#pragma once

#include "model/tovani_line_readers.h"

namespace KvoTovani {

class ConnectionState;

// After "!reply-error": reads the id and the text lines; the pending request
// of that id ends with the text. Nothing happens unless both lines are there.
void handleReplyError(ConnectionState& state, LineCursor& cursor, LineCursor end);

// After "!reply-begin": reads the id, the body and its "!reply-end"; the
// pending request of that id receives the body.
void handleReplyBegin(ConnectionState& state, LineCursor& cursor, LineCursor end);

}  // namespace KvoTovani
