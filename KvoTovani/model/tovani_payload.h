// The processing of one received payload: the bytes of one "get" reply cut
// into lines and handed, command by command, to a dispatch function.
//
// A payload is complete in itself: no line is carried over to the next one,
// and a command whose argument lines are missing reads what there is.
// Every received line is written to the debug log as "Received line", a long
// one cut with a marker (QtUtils::cutForLog); the value that follows a secret
// domain-data key is logged as "********". A server chooses how many lines
// a payload has, and each logged line costs tens of microseconds on the GUI
// thread: past maxLoggedPayloadLines one more line says how many were not
// logged.
//
// Runs on the thread that owns the model (the GUI thread). The dispatch may
// emit signals whose receivers end the connection; `alive` is asked before
// every command so that processing stops then.
#pragma once

#include "model/tovani_line_codec.h"
#include "model/tovani_line_readers.h"

#include <QtCore/QByteArray>

#include <functional>
#include <optional>

namespace KvoTovani {

constexpr qsizetype maxLoggedPayloadLines = 10000;

// Reads the arguments of `command` from the cursor, advancing it past what it
// consumed, and says whether the model changed in a way the views must show.
using CommandDispatch = std::function<bool(const QString& command, LineCursor& cursor, LineCursor end)>;
// Whether the command at `index` of the decoded lines may run now.
using CommandReady = std::function<bool(const LineList& lines, qsizetype index)>;

// The decoded lines: split at every LF (a payload ending in LF gives a final
// empty line), one trailing CR removed from each piece.
LineList payloadLines(const QByteArray& payload);

// Dispatches every command line of the payload while `alive()` holds; true
// when any dispatch reported a change.
bool processPayload(const QByteArray& payload, const std::function<bool()>& alive, const CommandDispatch& dispatch);

// A payload dispatched in parts, one part per turn of the event loop, so that
// a large one leaves the window answering between them. Its lines are
// decoded (and logged) first, about a share of bytes per part, a line longer
// than the share over as many parts as it takes (one line of 10 MB held the
// window for a second decoded at once); then the commands run in order, a
// part ending after the command that reaches its share (the bytes decoded
// in it, then the UTF-16 units of the commands' lines) or its time. A part
// that begins with the commands runs one at least. After its last command
// the decoded lines are let go; the caller's count of them, as it leaves,
// has the allocator hand them back (tovani_freed_memory.h).
class PayloadParts {
public:
    explicit PayloadParts(const QByteArray& payload) : m_payload(payload), m_size(payload.size()) {}

    // Dispatches the next part while `alive()` holds; true when any dispatch
    // reported a change. Past the end (or once `alive()` failed) it does
    // nothing and done() holds. A part ends too before a command that
    // `ready`, when given, says may not run yet; the next part begins there.
    bool dispatchPart(qsizetype units, qint64 milliseconds, const std::function<bool()>& alive,
                      const CommandDispatch& dispatch, const CommandReady& ready = {});
    bool done() const { return m_decoded && m_next >= m_lines.size(); }

    // Decodes about `bytes` more of the lines, at least a few; says how
    // many bytes it read.
    qsizetype decode(qsizetype bytes);
    // The lines decoded so far.
    const LineList& lines() const { return m_lines; }

private:
    QByteArray m_payload;
    const qsizetype m_size;
    qsizetype m_start = 0;
    // The line under way, from m_start to m_end (its LF or the end).
    std::optional<LineDecoder> m_line;
    qsizetype m_end = 0;
    bool m_decoded = false;
    bool m_secretNext = false;
    LineList m_lines;
    qsizetype m_next = 0;
};

}  // namespace KvoTovani
