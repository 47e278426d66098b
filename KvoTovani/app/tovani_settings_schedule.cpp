/*
 * Shows a connection's schedule rules in a table and edits them through a modal dialog. The page
 * works on m_rules: the constructor copies in the rules in force, the add, edit and remove slots
 * change that copy, and refresh() rebuilds the table from it after each change. The dialog writes
 * its result through a pointer only when accepted, so a cancelled one leaves the copy alone. Only
 * the page's accept() writes to the connection.
 */
#include "app/tovani_settings_schedule.h"

#include "ui_tovani_add_schedule_rule.h"
#include "ui_tovani_schedule_settings.h"

#include "core/qtutils_strings.h"
#include "model/tovani_connection.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_connections.h"
#include "widgets/qtutils_days.h"

#include <QtCore/QLocale>
#include <QtWidgets/QHeaderView>

#include <iterator>

namespace KvoTovani {

namespace {

constexpr const char* scheduleContext = "KvoTovani::DScheduleSettings";

// Days 2 and 2 give one name; days 0 and 4 give two names joined by " - ".
QString ruleDays(const ScheduleRule& rule)
{
    const QString from = QtUtils::dayOfWeek(scheduleContext, rule.dayFrom);
    if (rule.dayFrom == rule.dayTo)
        return from;
    return QStringLiteral("%1 - %2").arg(from, QtUtils::dayOfWeek(scheduleContext, rule.dayTo));
}

QString ruleTime(const QTime& time)
{
    return QLocale().toString(time, QLocale::ShortFormat);
}

}  // namespace

DScheduleSettings::DScheduleSettings(int id)
    : AbstractConnectionSettings(id),
      m_ui(std::make_unique<Ui_TovaniScheduleSettings>()),
      m_model(new QStandardItemModel(this))
{
    m_ui->setupUi(this);
    m_ui->rules->setModel(m_model);
    m_ui->rules->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_ui->rules->header()->setStretchLastSection(false);
    connect(m_ui->addRule, &QPushButton::clicked, this, &DScheduleSettings::addScheduleRule);
    connect(m_ui->editRule, &QPushButton::clicked, this, &DScheduleSettings::editScheduleRule);
    connect(m_ui->removeRule, &QPushButton::clicked, this, &DScheduleSettings::removeScheduleRule);
    connect(m_ui->useDomainSettings, &QCheckBox::clicked, this, &DScheduleSettings::refresh);
    connect(m_ui->rules->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &DScheduleSettings::selectionChanged);
    // setChecked() does not emit clicked, so the refresh() at the end is what first applies the
    // box to the other widgets.
    if (Connection* own = connection())
        m_ui->useDomainSettings->setChecked(own->scheduleDomain);
    if (ScheduleSettings* inForce = connections()->scheduleSettings(id))
        m_rules = inForce->rules;
    refresh();
}

DScheduleSettings::~DScheduleSettings() = default;

void DScheduleSettings::refresh()
{
    const bool domain = m_ui->useDomainSettings->isChecked();
    // Without server rules m_rules stays as it is. While the box is unchecked it is not reloaded
    // either, so the supporter's edits survive a refresh.
    ConnectionState* state = connectionState();
    if (domain && state && state->m_scheduleSettings)
        m_rules = state->m_scheduleSettings->rules;
    m_ui->rules->setEnabled(!domain);
    m_ui->addRule->setEnabled(!domain);
    m_ui->useScheduleNotice->setEnabled(!domain);

    // clear() drops the header labels along with the rows, so they are set again. Rows are added
    // in the order of m_rules, which currentSel() relies on to map a row back to its rule.
    m_model->clear();
    m_model->setHorizontalHeaderLabels({tr("Day"), tr("From"), tr("To")});
    for (const ScheduleRule& rule : m_rules) {
        QList<QStandardItem*> row;
        row << new QStandardItem(ruleDays(rule)) << new QStandardItem(ruleTime(rule.from))
            << new QStandardItem(ruleTime(rule.to));
        m_model->appendRow(row);
    }
    // Clearing the model resets the selection without emitting selectionChanged, so the buttons
    // have to be updated here.
    refreshSel();
}

ScheduleRule DScheduleSettings::currentSel() const
{
    for (const QModelIndex& index : m_ui->rules->selectionModel()->selectedIndexes()) {
        // Row 2 is the third element of m_rules. The bound keeps std::next() from running past the
        // end.
        if (index.row() < static_cast<int>(m_rules.size()))
            return *std::next(m_rules.begin(), index.row());
    }
    return {};
}

void DScheduleSettings::refreshSel()
{
    const bool editable = !m_ui->useDomainSettings->isChecked() && currentSel().valid();
    m_ui->editRule->setEnabled(editable);
    m_ui->removeRule->setEnabled(editable);
}

void DScheduleSettings::selectionChanged(const QItemSelection&, const QItemSelection&)
{
    refreshSel();
}

void DScheduleSettings::addScheduleRule()
{
    ScheduleRule rule;
    AddScheduleRule dialog(&rule, nullptr);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_rules.insert(rule);
    refresh();
}

void DScheduleSettings::editScheduleRule()
{
    // Kept as a copy, since the dialog reads it through a pointer and erase() needs it afterwards.
    // The new rule goes into a separate object, so cancelling changes nothing.
    const ScheduleRule selected = currentSel();
    ScheduleRule rule;
    AddScheduleRule dialog(&rule, &selected);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_rules.erase(selected);
    m_rules.insert(rule);
    refresh();
}

void DScheduleSettings::removeScheduleRule()
{
    m_rules.erase(currentSel());
    refresh();
}

void DScheduleSettings::accept()
{
    Connection* own = connection();
    if (!own)
        return;
    // The box is stored even when the connection has no schedule record to take the rules.
    own->scheduleDomain = m_ui->useDomainSettings->isChecked();
    if (own->scheduleSettings)
        own->scheduleSettings->rules = m_rules;
}

AddScheduleRule::AddScheduleRule(ScheduleRule* result, const ScheduleRule* initial)
    : m_ui(std::make_unique<Ui_TovaniAddScheduleRule>()),
      m_result(result)
{
    m_ui->setupUi(this);
    // The index in each box is used directly as the rule's day number, here and in accept().
    for (QComboBox* box : {m_ui->singleDaySelect, m_ui->multipleDaysFrom, m_ui->multipleDaysTo})
        QtUtils::daysOfWeek("KvoTovani::AddScheduleRule", box);
    // A rule from day 1 to day 3 checks the range button, yet the single-day box is set to 1 as
    // well, so switching modes starts from the rule's first day.
    if (initial) {
        (initial->dayFrom == initial->dayTo ? m_ui->singleDay : m_ui->multipleDays)->setChecked(true);
        m_ui->singleDaySelect->setCurrentIndex(initial->dayFrom);
        m_ui->multipleDaysFrom->setCurrentIndex(initial->dayFrom);
        m_ui->multipleDaysTo->setCurrentIndex(initial->dayTo);
        m_ui->timeFrom->setTime(initial->from);
        m_ui->timeTo->setTime(initial->to);
    } else {
        m_ui->singleDay->setChecked(true);
        m_ui->singleDaySelect->setCurrentIndex(0);
        m_ui->multipleDaysFrom->setCurrentIndex(0);
        m_ui->multipleDaysTo->setCurrentIndex(4);
        m_ui->timeFrom->setTime(QTime(8, 0));
        m_ui->timeTo->setTime(QTime(16, 0));
    }
    connect(m_ui->singleDay, &QRadioButton::clicked, this, &AddScheduleRule::refresh);
    connect(m_ui->multipleDays, &QRadioButton::clicked, this, &AddScheduleRule::refresh);
    connect(m_ui->buttonBox, &QDialogButtonBox::accepted, this, &AddScheduleRule::accept);
    connect(m_ui->buttonBox, &QDialogButtonBox::rejected, this, &AddScheduleRule::reject);
    refresh();
}

AddScheduleRule::~AddScheduleRule() = default;

void AddScheduleRule::refresh()
{
    m_ui->singleDaySelect->setEnabled(m_ui->singleDay->isChecked());
    m_ui->multipleDaysFrom->setEnabled(m_ui->multipleDays->isChecked());
    m_ui->multipleDaysTo->setEnabled(m_ui->multipleDays->isChecked());
}

void AddScheduleRule::accept()
{
    if (m_ui->singleDay->isChecked()) {
        m_result->dayFrom = m_ui->singleDaySelect->currentIndex();
        m_result->dayTo = m_result->dayFrom;
    } else {
        m_result->dayFrom = m_ui->multipleDaysFrom->currentIndex();
        m_result->dayTo = m_ui->multipleDaysTo->currentIndex();
    }
    m_result->from = m_ui->timeFrom->time();
    m_result->to = m_ui->timeTo->time();
    // Comes last, because it ends exec() with Accepted and the caller then reads the result.
    QDialog::accept();
}

}  // namespace KvoTovani
