// KvoTovani::DScheduleSettings ("Schedule"): the connection's working hours.
// A check box chooses the server's rules or the connection's own; while it
// is checked the view follows the server's rules read-only. The page edits a
// working copy of the rule set, which accept() stores into the connection's
// own record together with the box, so unchecking keeps the rules shown as
// the starting point of the own ones. A rule with a day outside the week can
// be neither edited nor removed. The rule view's model is a child of the page.
//
// KvoTovani::AddScheduleRule ("Add schedule rule"): picks one day or a range
// of days and two times into the rule it was given; starts from an initial
// rule, or from Monday (to Friday) 08:00-16:00. Run with exec().
//
// Ownership and threading as for every page (tovani_settings_panel.h); the
// rule dialog lives for one exec(). Nothing throws.
#pragma once

#include "app/tovani_settings_panel.h"
#include "model/tovani_schedule.h"

#include <QtCore/QItemSelection>
#include <QtCore/QPointer>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QDialog>

#include <memory>

class Ui_TovaniAddScheduleRule;
class Ui_TovaniScheduleSettings;

namespace KvoTovani {

class DScheduleSettings : public AbstractConnectionSettings {
    Q_OBJECT

public:
    explicit DScheduleSettings(int id);
    ~DScheduleSettings() override;

    // The selected rule; the empty rule when none is.
    ScheduleRule currentSel() const;
    const ScheduleRuleSet& rules() const { return m_rules; }
    void accept() override;

public slots:
    void refresh();
    void refreshSel();
    void addScheduleRule();
    void editScheduleRule();
    void removeScheduleRule();
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected);

private:
    std::unique_ptr<Ui_TovaniScheduleSettings> m_ui;
    ScheduleRuleSet m_rules;
    QPointer<QStandardItemModel> m_model;
};

class AddScheduleRule : public QDialog {
    Q_OBJECT

public:
    // `initial` null: the defaults. Neither pointer is owned.
    AddScheduleRule(ScheduleRule* result, const ScheduleRule* initial);
    ~AddScheduleRule() override;

public slots:
    void refresh();
    void accept() override;

private:
    std::unique_ptr<Ui_TovaniAddScheduleRule> m_ui;
    ScheduleRule* m_result;
};

}  // namespace KvoTovani
