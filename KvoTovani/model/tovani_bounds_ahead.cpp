#include "model/tovani_bounds_ahead.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QObject>

namespace KvoTovani {

namespace {

// What a started line holds beside its text's bounded copy.
constexpr qint64 aheadRecordBytes = 512;

const QString& chatLineCommand()
{
    static const QString command = QStringLiteral("!chat-line");
    return command;
}

}  // namespace

// Where a worker leaves a result, under the lock, for the GUI thread to
// take under it: the worker's word (an event with nothing in it) carries no
// value across the threads.
struct BoundsAhead::Outbox {
    QMutex lock;
    QObject* receiver = nullptr;
    std::vector<std::pair<qsizetype, BoundedHtml>> results;
};

// Lives on the GUI thread with its BoundsAhead; Qt drops the words posted to
// it that it has not read when it goes.
class BoundsAhead::Receiver : public QObject {
public:
    explicit Receiver(BoundsAhead* ahead) : m_ahead(ahead) {}

    bool event(QEvent* event) override
    {
        if (event->type() != boundEvent)
            return QObject::event(event);
        m_ahead->takeResults();
        return true;
    }

    static constexpr QEvent::Type boundEvent = QEvent::User;

private:
    BoundsAhead* const m_ahead;
};

BoundsAhead::BoundsAhead(WorkerPool& pool, int window, std::function<HtmlLimits()> limits, LedgerShare share,
                         std::function<void()> wake, std::function<bool(const QString& chat)> passOver,
                         std::shared_ptr<BoundingHolds> holds)
    : m_pool(pool),
      m_window(std::max(1, window)),
      m_makeLimits(std::move(limits)),
      m_passOver(std::move(passOver)),
      m_share(std::move(share)),
      m_wake(std::move(wake)),
      m_outbox(std::make_shared<Outbox>()),
      m_receiver(std::make_unique<Receiver>(this)),
      m_holds(std::move(holds))
{
    m_outbox->receiver = m_receiver.get();
}

BoundsAhead::~BoundsAhead()
{
    if (m_holding)
        m_holds->waitEnded();
    const QMutexLocker locker(&m_outbox->lock);
    m_outbox->receiver = nullptr;
    m_outbox->results.clear();
}

void BoundsAhead::findLongLines(const LineList& lines)
{
    m_linesFound = true;
    // The text is the second line after the command (the chat comes first).
    for (qsizetype index = 0; index + 2 < lines.size(); ++index) {
        if (lines.at(index) == chatLineCommand() && lines.at(index + 2).size() > aheadLength)
            m_long.push_back({index, lines.at(index + 1), lines.at(index + 2)});
    }
}

void BoundsAhead::forgetBefore(qsizetype index)
{
    while (m_nextStart < m_long.size() && m_long[m_nextStart].index < index)
        ++m_nextStart;
    m_started.erase(m_started.begin(), m_started.lower_bound(index));
    m_passed.erase(m_passed.begin(), m_passed.lower_bound(index));
}

void BoundsAhead::countInLedger()
{
    qint64 bytes = 0;
    for (const auto& [index, line] : m_started)
        bytes += 2 * qint64{line.text.size()} + aheadRecordBytes;
    m_share.set(bytes);
}

void BoundsAhead::startMore()
{
    while (m_nextStart < m_long.size() && qsizetype(m_started.size()) < m_window) {
        const auto& [index, chat, text] = m_long[m_nextStart++];
        if (m_passOver && m_passOver(chat)) {
            m_passed.emplace(index, text);
            continue;
        }
        m_started.emplace(index, Bounded{chat, text, std::nullopt});
        if (!m_limits)
            m_limits = m_makeLimits();
        m_pool.start([outbox = m_outbox, index = index, text = text, limits = *m_limits] {
            BoundedHtml result = boundHtml(text, limits);
            const QMutexLocker locker(&outbox->lock);
            if (!outbox->receiver)
                return;
            outbox->results.emplace_back(index, std::move(result));
            QCoreApplication::postEvent(outbox->receiver, new QEvent(Receiver::boundEvent));
        });
    }
    countInLedger();
}

void BoundsAhead::takeResults()
{
    std::vector<std::pair<qsizetype, BoundedHtml>> results;
    {
        const QMutexLocker locker(&m_outbox->lock);
        results.swap(m_outbox->results);
    }
    for (auto& [index, result] : results)
        keepResult(index, std::move(result));
}

void BoundsAhead::keepResult(qsizetype index, BoundedHtml result)
{
    const auto found = m_started.find(index);
    if (found == m_started.end())
        return;
    found->second.result = std::move(result);
    // The wait for bounding ends here; the dispatch may take a while to
    // come back to it when the window's thread is busy elsewhere.
    noteWait();
    if (m_wake)
        m_wake();
}

bool BoundsAhead::mayRun(const LineList& lines, qsizetype index)
{
    if (!m_linesFound)
        findLongLines(lines);
    forgetBefore(index);
    // Its bounding is dropped, and a worker's result for it is not kept.
    if (const auto started = m_started.find(index);
        started != m_started.end() && !started->second.result && m_passOver && m_passOver(started->second.chat)) {
        m_passed.emplace(index, started->second.text);
        m_started.erase(started);
    }
    startMore();
    m_current = index;
    noteWait();
    return !waiting();
}

void BoundsAhead::noteWait()
{
    if (!m_holds || m_holding == waiting())
        return;
    m_holding = !m_holding;
    if (m_holding)
        m_holds->waitBegan();
    else
        m_holds->waitEnded();
}

bool BoundsAhead::waiting() const
{
    const auto found = m_started.find(m_current);
    return found != m_started.end() && !found->second.result;
}

std::optional<QString> BoundsAhead::take(const QString& text)
{
    const auto found = m_started.find(m_current);
    if (found == m_started.end() || !found->second.result || found->second.text != text)
        return std::nullopt;
    BoundedHtml result = std::move(*found->second.result);
    m_started.erase(found);
    startMore();
    return loggedHtml(std::move(result), "Chat line");
}

bool BoundsAhead::passedOver(const QString& text) const
{
    const auto found = m_passed.find(m_current);
    return found != m_passed.end() && found->second == text;
}

}  // namespace KvoTovani
