// QtUtils::TimeRange: the time-range chooser of a combo box and two date-time
// editors. The combo box offers, by index, "Today", "Yesterday", "Last 7
// days", "This week (Monday - Sunday)", "Last week (Monday - Sunday)", "This
// month", "Last month" and "Custom" (labels translated in the caller's
// context). A preset fills the editors with its range, from local midnight
// (QDate::startOfDay) to local midnight, the end excluded; "Custom" leaves
// them as the user set them. The editors, and every widget tied with
// addLabel, are usable (or, in hide mode, visible) only while "Custom" is
// selected.
//
// Every change of the selection or of the editors leads, through the event
// loop (queued, then throttled at 100 ms), to refresh(), which recomputes the
// preset and emits resetEnabled(custom), resetDisabled(!custom) and
// updateGui(); selectionChanged() follows each change of the combo box.
// Presets count from QDate::currentDate() unless setToday() names another
// source of the day (tests fix the day with it).
//
// The object is a child of the combo box and holds guarded pointers to the
// three widgets, so a destroyed one is skipped. `context` must outlive the
// object (a string literal). GUI thread only; throws nothing.
#pragma once

#include "core/qtutils_throttled_signal.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QComboBox;
class QDateTimeEdit;
class QWidget;

namespace QtUtils {

class TimeRange : public QObject {
    Q_OBJECT

public:
    // The id of "Custom", the last entry.
    static constexpr int custom = 7;

    TimeRange(const char* context, QComboBox* box, QDateTimeEdit* from, QDateTimeEdit* to, bool hide);

    void getRanges(QMap<int, QString>& map);
    void get(QDateTime& from, QDateTime& to);
    bool isCustomSelected();
    // Ties the widget to the custom state: with inverse false it is usable
    // (visible) while "Custom" is selected, with true while it is not.
    void addLabel(QWidget* widget, bool inverse);
    // The day the presets count from; an empty function restores the clock.
    void setToday(std::function<QDate()> today);

    virtual QString xtr(const char* text, const char* comment);

signals:
    void resetEnabled(bool custom);
    void resetDisabled(bool notCustom);
    void updateGui();
    void selectionChanged();

public slots:
    void refresh();
    // Selects a preset; the one already selected is refreshed again.
    void setRange(int id);
    void handleDateTime(QDateTime);
    void retranslateUi();

private:
    void scheduleRefresh();

    const char* m_context;
    QPointer<QComboBox> m_box;
    QPointer<QDateTimeEdit> m_from;
    QPointer<QDateTimeEdit> m_to;
    bool m_hide;
    std::function<QDate()> m_today;
    bool m_refreshScheduled = true;
    ThrottledSignal m_throttle;
};

}  // namespace QtUtils
