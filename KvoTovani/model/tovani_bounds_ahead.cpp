#include "model/tovani_bounds_ahead.h"

#include <QtCore/QDebug>
#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QThreadPool>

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

// Where a worker hands a result: to the BoundsAhead while it lives.
struct BoundsAhead::Outbox {
    QMutex lock;
    BoundsAhead* ahead = nullptr;
    QObject* context = nullptr;
};

BoundsAhead::BoundsAhead(QThreadPool& pool, int window, std::function<HtmlLimits()> limits, LedgerShare share,
                         QObject* context, std::function<void()> wake)
    : m_pool(pool),
      m_window(std::max(1, window)),
      m_makeLimits(std::move(limits)),
      m_share(std::move(share)),
      m_wake(std::move(wake)),
      m_outbox(std::make_shared<Outbox>())
{
    m_outbox->ahead = this;
    m_outbox->context = context;
}

BoundsAhead::~BoundsAhead()
{
    const QMutexLocker locker(&m_outbox->lock);
    m_outbox->ahead = nullptr;
}

void BoundsAhead::look(const LineList& lines)
{
    m_looked = true;
    // The text is the second line after the command (the chat comes first).
    for (qsizetype index = 0; index + 2 < lines.size(); ++index) {
        if (lines.at(index) == chatLineCommand() && lines.at(index + 2).size() > aheadLength)
            m_long.emplace_back(index, lines.at(index + 2));
    }
}

void BoundsAhead::forgetBefore(qsizetype index)
{
    while (m_nextStart < m_long.size() && m_long[m_nextStart].first < index)
        ++m_nextStart;
    m_started.erase(m_started.begin(), m_started.lower_bound(index));
}

void BoundsAhead::bill()
{
    qint64 bytes = 0;
    for (const auto& [index, line] : m_started)
        bytes += 2 * qint64{line.text.size()} + aheadRecordBytes;
    m_share.set(bytes);
}

void BoundsAhead::startMore()
{
    while (m_nextStart < m_long.size() && qsizetype(m_started.size()) < m_window) {
        const auto& [index, text] = m_long[m_nextStart++];
        m_started.emplace(index, Bounded{text, std::nullopt});
        if (!m_limits)
            m_limits = m_makeLimits();
        m_pool.start([outbox = m_outbox, index = index, text = text, limits = *m_limits] {
            BoundedHtml result = boundHtml(text, limits);
            const QMutexLocker locker(&outbox->lock);
            if (!outbox->ahead)
                return;
            // Delivered on the GUI thread, where the BoundsAhead is
            // destroyed too: it is looked for again there.
            QMetaObject::invokeMethod(
                outbox->context,
                [outbox, index, result = std::move(result)]() mutable {
                    if (outbox->ahead)
                        outbox->ahead->bounded(index, std::move(result));
                },
                Qt::QueuedConnection);
        });
    }
    bill();
}

void BoundsAhead::bounded(qsizetype index, BoundedHtml result)
{
    const auto found = m_started.find(index);
    if (found == m_started.end())
        return;
    found->second.result = std::move(result);
    if (m_waitingFor == index)
        m_waitingFor = -1;
    if (m_wake)
        m_wake();
}

bool BoundsAhead::mayRun(const LineList& lines, qsizetype index)
{
    if (!m_looked)
        look(lines);
    forgetBefore(index);
    startMore();
    m_current = index;
    const auto found = m_started.find(index);
    if (found != m_started.end() && !found->second.result) {
        m_waitingFor = index;
        return false;
    }
    m_waitingFor = -1;
    return true;
}

std::optional<QString> BoundsAhead::take(const QString& text)
{
    const auto found = m_started.find(m_current);
    if (found == m_started.end() || !found->second.result || found->second.text != text)
        return std::nullopt;
    BoundedHtml result = std::move(*found->second.result);
    m_started.erase(found);
    startMore();
    if (result.bound == HtmlBound::Shortened)
        qDebug().noquote() << "Chat line shortened:" << result.reason;
    else if (result.bound == HtmlBound::ShownAsText)
        qDebug().noquote() << "Chat line shown as text:" << result.reason;
    return std::move(result.html);
}

}  // namespace KvoTovani
