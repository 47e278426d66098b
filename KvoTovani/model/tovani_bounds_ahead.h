// The long chat lines of a received payload, bounded ahead of their
// dispatch on worker threads.
//
// The dispatcher bounds every chat line before anything shows it
// (htmlWithinBounds), in the order the server sent them. Bounding a long
// line costs the window's thread tens of milliseconds (a line of 100,000
// characters of Thai text, whose line breaks Qt finds with a dictionary,
// some 20 ms), so one payload of a dozen such lines for other chats held
// the next line of the open chat for a quarter of a second. Here, once a
// payload is decoded, its "!chat-line" commands whose text is longer than
// aheadLength are bounded on a pool's workers, a few at a time, in the
// order they come: the dispatch of such a command waits (the payload's
// part ends, the window's thread free) until its text is bounded, and
// takes what the worker wrote. Shorter lines are bounded where they are
// dispatched, as is a command the look ahead mistook (its text is compared).
// A long line of a chat that `passOver` names when its turn to start comes,
// or when its command is dispatched (a chat with more than its share
// waiting to be shown, or any chat of a connection whose dispatch waited
// too long for bounding of late, whose line is shown in its plainest form
// at once), is not bounded ahead, or no longer waited for: its command runs
// at once, and the dispatch makes that form (passedOver()). How long the
// dispatch waits for a line is told to `holds` (tovani_bounding_holds.h).
//
// What a line's bounding gives is the same wherever it runs: boundHtml
// with the limits made on the GUI thread when the payload's first long
// line started, which are chatLineLimits(); the reason of a bounded line is logged when
// its command is dispatched, as htmlWithinBounds logs it.
//
// Memory: at most `window` lines are started and not yet taken; each is
// counted in the connection's ledger (two bytes a character of its text
// and 512 for its record) from its start until it is taken or the payload
// is dropped.
//
// A worker gets values only (the text, the limits) through the pool's queue
// (tovani_worker_pool.h). BoundsAhead: GUI thread only; `wake` runs on the GUI thread, from the event loop, after a
// line was bounded. Destroying it drops what the workers still write; it
// does not wait for them (the pool's owner does). Nothing throws but
// allocation.
#pragma once

#include "model/tovani_bounding_holds.h"
#include "model/tovani_byte_ledger.h"
#include "model/tovani_html_bounds.h"
#include "model/tovani_line_readers.h"
#include "model/tovani_worker_pool.h"

#include <QtCore/QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace KvoTovani {

class BoundsAhead {
public:
    // A text this long or shorter is bounded in about a millisecond.
    static constexpr qsizetype aheadLength = 4096;

    // `limits` is asked once, when the first long line starts; `wake` is
    // called after each line bounded; `passOver` (may be empty) is asked
    // of a long line's chat as the line would start and as its command
    // would run; `holds` (may be null) is told when the dispatch begins and
    // ends waiting for a line.
    BoundsAhead(WorkerPool& pool, int window, std::function<HtmlLimits()> limits, LedgerShare share,
                std::function<void()> wake, std::function<bool(const QString& chat)> passOver = {},
                std::shared_ptr<BoundingHolds> holds = {});
    ~BoundsAhead();
    BoundsAhead(const BoundsAhead&) = delete;
    BoundsAhead& operator=(const BoundsAhead&) = delete;

    // Whether the command at `index` of the decoded `lines` may run now:
    // false while it is a long chat line whose text is still being bounded.
    // The first call looks over `lines` (the payload's, whole) and starts
    // the first long lines; each call forgets those before `index`, which
    // the dispatch has passed (a line the look mistook for a command among
    // them holds no place in the window).
    bool mayRun(const LineList& lines, qsizetype index);
    // Whether the last mayRun() said no and its line is still being bounded.
    bool waiting() const;
    // What boundHtml gave for `text`, when it is the text of the chat line
    // whose command mayRun() let run last and it was bounded ahead.
    std::optional<QString> take(const QString& text);
    // Whether `text` is the text of the chat line whose command mayRun()
    // let run last and it was passed over: its plainest form is shown.
    bool passedOver(const QString& text) const;

private:
    struct Outbox;
    class Receiver;
    struct Bounded {
        QString chat;
        QString text;
        std::optional<BoundedHtml> result;  // empty while a worker bounds it
    };

    // Notes the payload's long chat lines.
    void findLongLines(const LineList& lines);
    void forgetBefore(qsizetype index);
    void startMore();
    // Takes what the workers left in the outbox.
    void takeResults();
    void keepResult(qsizetype index, BoundedHtml result);
    // Sets the ledger's share to what the started lines hold.
    void countInLedger();
    // Tells m_holds whether the dispatch waits now.
    void noteWait();

    WorkerPool& m_pool;
    const int m_window;
    std::function<HtmlLimits()> m_makeLimits;
    std::function<bool(const QString& chat)> m_passOver;
    std::optional<HtmlLimits> m_limits;
    LedgerShare m_share;
    std::function<void()> m_wake;
    std::shared_ptr<Outbox> m_outbox;
    std::unique_ptr<Receiver> m_receiver;
    bool m_linesFound = false;
    // The long chat lines by their command's index, in order, and the
    // next one to start.
    struct LongLine {
        qsizetype index = 0;
        QString chat;
        QString text;
    };
    std::vector<LongLine> m_long;
    size_t m_nextStart = 0;
    std::map<qsizetype, Bounded> m_started;
    // The texts of the long lines passed over, by their command's index,
    // until the dispatch passes them.
    std::map<qsizetype, QString> m_passed;
    qsizetype m_current = -1;
    std::shared_ptr<BoundingHolds> m_holds;
    bool m_holding = false;
};

}  // namespace KvoTovani
