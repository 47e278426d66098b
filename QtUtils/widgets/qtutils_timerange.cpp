/*
 * Fills two date-time editors from the preset chosen in a combo box and tells tied widgets whether
 * the custom entry is selected. Changes arrive through queued connections and end in refresh(),
 * the one place that computes the range and emits the state signals.
 */
#include "widgets/qtutils_timerange.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QDateTimeEdit>
#include <QTimer>

#include <iterator>
#include <utility>

namespace QtUtils {

namespace {

// Translated in the caller's context.
const char* const labels[] = {
    "Today",      "Yesterday",  "Last 7 days", "This week (Monday - Sunday)", "Last week (Monday - Sunday)",
    "This month", "Last month", "Custom",
};
// Keeps the labels and the custom id in step, since ids are used as indexes into the array.
static_assert(std::size(labels) == TimeRange::custom + 1);

QDate backToMonday(QDate date)
{
    while (date.dayOfWeek() != Qt::Monday)
        date = date.addDays(-1);
    return date;
}

QDate forwardToMonday(QDate date)
{
    while (date.dayOfWeek() != Qt::Monday)
        date = date.addDays(1);
    return date;
}

QDate backToFirst(QDate date)
{
    return QDate(date.year(), date.month(), 1);
}

QDate forwardToFirst(QDate date)
{
    return date.day() == 1 ? date : backToFirst(date).addMonths(1);
}

// The preset's first and excluded last day.
std::pair<QDate, QDate> presetDays(int id, QDate today)
{
    // Upcoming bounds are searched from tomorrow, so that a today which is itself a boundary does
    // not give an empty range.
    const QDate tomorrow = today.addDays(1);
    switch (id) {
    case 0:
        return {today, tomorrow};
    case 1:
        return {today.addDays(-1), today};
    case 2:
        // On the 15th this runs from the 9th up to the excluded 16th, seven days with today.
        return {tomorrow.addDays(-7), tomorrow};
    case 3:
        // On a Monday the search starts at Tuesday and finds next week's Monday; on a Sunday,
        // tomorrow is already the end.
        return {backToMonday(today), forwardToMonday(tomorrow)};
    case 4:
        // The day before this week's Monday is a Sunday, from which the search back finds last
        // week's Monday.
        return {backToMonday(backToMonday(today).addDays(-1)), backToMonday(today)};
    case 5:
        return {backToFirst(today), forwardToFirst(tomorrow)};
    // Reached for "Last month" alone, as refresh() passes only ids below custom.
    default:
        return {backToFirst(backToFirst(today).addDays(-1)), backToFirst(today)};
    }
}

}  // namespace

TimeRange::TimeRange(const char* context, QComboBox* box, QDateTimeEdit* from, QDateTimeEdit* to, bool hide)
    : QObject(box),
      m_context(context),
      m_box(box),
      m_from(from),
      m_to(to),
      m_hide(hide),
      m_throttle(100, false)
{
    for (const char* label : labels)
        box->addItem(xtr(label, nullptr));
    // Set before the connections are made, so it triggers nothing.
    box->setCurrentIndex(0);
    addLabel(from, false);
    addLabel(to, false);
    connect(from, &QDateTimeEdit::dateTimeChanged, this, &TimeRange::handleDateTime, Qt::QueuedConnection);
    connect(to, &QDateTimeEdit::dateTimeChanged, this, &TimeRange::handleDateTime, Qt::QueuedConnection);
    connect(box, &QComboBox::currentIndexChanged, this, &TimeRange::selectionChanged, Qt::QueuedConnection);
    connect(box, &QComboBox::currentIndexChanged, this, &TimeRange::refresh, Qt::QueuedConnection);
    m_throttle.connectOutput(this, SLOT(refresh()));
    // m_refreshScheduled starts true on account of this call, so the addLabel() calls above
    // schedule no second one.
    QTimer::singleShot(0, this, &TimeRange::refresh);
}

QString TimeRange::xtr(const char* text, const char* comment)
{
    // The constructor reaches this version even if a subclass overrides it; an override shows in
    // the box after retranslateUi().
    return QCoreApplication::translate(m_context, text, comment);
}

void TimeRange::getRanges(QMap<int, QString>& map)
{
    map.clear();
    for (int id = 0; id <= custom; ++id)
        map.insert(id, xtr(labels[id], nullptr));
}

void TimeRange::get(QDateTime& from, QDateTime& to)
{
    // An editor that is gone leaves the caller's value unchanged.
    if (m_from)
        from = m_from->dateTime();
    if (m_to)
        to = m_to->dateTime();
}

bool TimeRange::isCustomSelected()
{
    return m_box && m_box->currentIndex() == custom;
}

void TimeRange::addLabel(QWidget* widget, bool inverse)
{
    // Each signal carries true when its widgets are to be usable, so both kinds connect alike.
    const auto signal = inverse ? &TimeRange::resetDisabled : &TimeRange::resetEnabled;
    if (m_hide)
        connect(this, signal, widget, &QWidget::setVisible);
    else
        connect(this, signal, widget, &QWidget::setEnabled);
    // Several labels added in a row share one refresh, which gives them their first state.
    if (!m_refreshScheduled)
        scheduleRefresh();
}

void TimeRange::setToday(std::function<QDate()> today)
{
    m_today = std::move(today);
}

void TimeRange::refresh()
{
    m_refreshScheduled = false;
    const int id = m_box ? m_box->currentIndex() : -1;
    if (id >= 0 && id < custom) {
        const auto [first, end] = presetDays(id, m_today ? m_today() : QDate::currentDate());
        // Setting the editors leads back here through handleDateTime(), but the second pass sets
        // equal values, which emit nothing, so it settles.
        if (m_from)
            m_from->setDateTime(first.startOfDay());
        if (m_to)
            m_to->setDateTime(end.startOfDay());
    }
    const bool customSelected = isCustomSelected();
    emit resetEnabled(customSelected);
    emit resetDisabled(!customSelected);
    emit updateGui();
}

void TimeRange::setRange(int id)
{
    if (!m_box)
        return;
    // Selecting the current index again emits no signal, so the refresh is requested directly.
    if (m_box->currentIndex() == id)
        scheduleRefresh();
    else
        m_box->setCurrentIndex(id);
}

void TimeRange::handleDateTime(QDateTime)
{
    m_throttle.emitSignal();
}

void TimeRange::retranslateUi()
{
    if (!m_box)
        return;
    // Texts are replaced in place, which keeps the selection; the count guards against a box with
    // fewer entries.
    for (int id = 0; id <= custom && id < m_box->count(); ++id)
        m_box->setItemText(id, xtr(labels[id], nullptr));
}

void TimeRange::scheduleRefresh()
{
    m_refreshScheduled = true;
    QTimer::singleShot(0, this, &TimeRange::refresh);
}

}  // namespace QtUtils
