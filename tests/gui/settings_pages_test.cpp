// The pages of one connection in the settings dialog: the use-server-settings
// rule of Schedule, Remote desktop and Integration, the schedule rules and
// their dialog, the credentials and "Public information".
#include "settings_fixture.h"

#include "app/tovani_settings_connection.h"
#include "app/tovani_settings_schedule.h"
#include "app/tovani_settings_server_records.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_schedule.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTimeEdit>
#include <QtWidgets/QTreeView>

#include <string>

namespace gui_test {
namespace {

using KvoTovani::AbstractConnectionSettings;
using KvoTovani::scheduledHoursFromString;
using KvoTovani::scheduledHoursToString;
using KvoTovani::ScheduleRuleSet;

// A free function rather than a fixture method, so the parameterised tests and every fixture below
// can share it. A missing child is reported by name.
template <class T>
T* widget(const QWidget* page, const char* name)
{
    T* found = page->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// One page under the use-server-settings rule: how to make it, the server's
// and the own value it shows, and where the supporter edits it.
struct ServerRecordCase {
    const char* name;
    // Returns a new page that the caller owns; the tests put it into a unique_ptr at once. The
    // lambdas in the table spell out the base class as return type because a function pointer
    // needs the exact signature.
    AbstractConnectionSettings* (*make)(int id);
    // Pointer to the connection's flag that says whether the server's settings are used. It lets
    // one test body read and write a different member for each page, as connection->*flag.
    bool KvoTovani::Connection::*flag;
    void (*setServer)(KvoTovani::ConnectionState& state, const QString& value);
    void (*setOwn)(KvoTovani::Connection& connection, const QString& value);
    // Reads the value from the page's widgets or working copy, not from a stored record, so a test
    // can tell what is displayed from what has been saved.
    QString (*shown)(const QWidget& page);
    QString (*own)(const KvoTovani::Connection& connection);
    const char* editor;  // disabled while the box is checked
};

// The cast is unchecked and valid only for the Schedule row, whose make builds a
// DScheduleSettings.
QString scheduleShown(const QWidget& page)
{
    return scheduledHoursToString(static_cast<const KvoTovani::DScheduleSettings&>(page).rules());
}

// Each row reduces its page to one text value, so the same test body fits all three: the rules
// written as text, a command line and a link.
const ServerRecordCase serverRecordCases[] = {
    {"Schedule", [](int id) -> AbstractConnectionSettings* { return new KvoTovani::DScheduleSettings(id); },
     &KvoTovani::Connection::scheduleDomain,
     [](KvoTovani::ConnectionState& s, const QString& v) { s.m_scheduleSettings->rules = scheduledHoursFromString(v); },
     [](KvoTovani::Connection& c, const QString& v) { c.scheduleSettings->rules = scheduledHoursFromString(v); },
     scheduleShown, [](const KvoTovani::Connection& c) { return scheduledHoursToString(c.scheduleSettings->rules); },
     "addRule"},
    {"RemoteDesktop", [](int id) -> AbstractConnectionSettings* { return new KvoTovani::RemoteDesktopSettings(id); },
     &KvoTovani::Connection::remoteDesktopDomain,
     [](KvoTovani::ConnectionState& s, const QString& v) { s.m_rivetSettings->deskCommandLine = v; },
     [](KvoTovani::Connection& c, const QString& v) { c.rivetSettings->deskCommandLine = v; },
     [](const QWidget& p) { return p.findChild<QLineEdit*>(QStringLiteral("deskCommandLine"))->text(); },
     [](const KvoTovani::Connection& c) { return c.rivetSettings->deskCommandLine; }, "deskSettings"},
    {"Integration", [](int id) -> AbstractConnectionSettings* { return new KvoTovani::DIntegrationSettings(id); },
     &KvoTovani::Connection::integrationDomain,
     [](KvoTovani::ConnectionState& s, const QString& v) { s.m_integrationSettings->chatInfoLink = v; },
     [](KvoTovani::Connection& c, const QString& v) { c.integrationSettings->chatInfoLink = v; },
     [](const QWidget& p) { return p.findChild<QLineEdit*>(QStringLiteral("chatInfoLink"))->text(); },
     [](const KvoTovani::Connection& c) { return c.integrationSettings->chatInfoLink; }, "chatInfo"},
};

// Values valid for every page: schedule rules are text too.
const QString serverValue = QStringLiteral("1-5=08:00-16:00");
// Differs from the other two values, so a page that wrongly follows the server after being
// unchecked shows up. All three are written exactly as scheduledHoursToString() prints them;
// otherwise the trip through the rule set would change the text and the comparisons would fail.
const QString newerServerValue = QStringLiteral("6=10:00-12:00");
const QString ownValue = QStringLiteral("3=09:00-10:00");

class UseServerSettings : public SettingsTest, public ::testing::WithParamInterface<ServerRecordCase> {};

// Follows one page from checked to unchecked. The server's and the own value differ at the start,
// so each comparison shows which of the two records was used.
TEST_P(UseServerSettings, ShowsTheServersCopyReadOnlyAndCopiesItOnOk)
{
    const ServerRecordCase& c = GetParam();
    auto& seam = addConnection();
    c.setServer(*seam.state, serverValue);
    c.setOwn(*seam.connection, ownValue);
    seam.connection->*c.flag = true;
    // The records and the flag must be set before this, because the page is expected to show them
    // as soon as it is built.
    std::unique_ptr<AbstractConnectionSettings> page(c.make(seam.id));
    auto* box = widget<QCheckBox>(page.get(), "useDomainSettings");
    QWidget* editor = widget<QWidget>(page.get(), c.editor);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(c.shown(*page), serverValue);
    EXPECT_FALSE(editor->isEnabled());

    // OK while checked: the server's values become the own copy.
    page->accept();
    EXPECT_TRUE(seam.connection->*c.flag);
    EXPECT_EQ(c.own(*seam.connection), serverValue);

    // Unchecked: the values stay and can be edited; OK stores the flag.
    c.setOwn(*seam.connection, ownValue);
    // The own record was just set back to ownValue, so the check after the click proves that
    // unchecking leaves the server's values in the widgets instead of loading the own copy.
    box->click();
    EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(editor->isEnabled());
    EXPECT_EQ(c.shown(*page), serverValue);
    c.setServer(*seam.state, newerServerValue);
    // The Schedule page is told to look again directly, the others through the registry's change
    // signal. Either way an unchecked page must ignore the newer server value.
    if (auto* follows = qobject_cast<KvoTovani::DScheduleSettings*>(page.get()))
        follows->refresh();
    else
        KvoTovani::connections()->m_changed.emitSignal();
    settle();
    EXPECT_EQ(c.shown(*page), serverValue);
    page->accept();
    EXPECT_FALSE(seam.connection->*c.flag);
    // What is stored is the value the page showed, 1-5=08:00-16:00, and neither the newer server
    // value nor the previous own one.
    EXPECT_EQ(c.own(*seam.connection), serverValue);
}

TEST_P(UseServerSettings, UncheckedShowsTheOwnCopyAndAGoneConnectionChangesNothing)
{
    const ServerRecordCase& c = GetParam();
    auto& seam = addConnection();
    c.setServer(*seam.state, serverValue);
    c.setOwn(*seam.connection, ownValue);
    seam.connection->*c.flag = false;
    std::unique_ptr<AbstractConnectionSettings> page(c.make(seam.id));
    EXPECT_FALSE(widget<QCheckBox>(page.get(), "useDomainSettings")->isChecked());
    EXPECT_EQ(c.shown(*page), ownValue);
    EXPECT_TRUE(widget<QWidget>(page.get(), c.editor)->isEnabled());

    // A page whose id is meant to match no connection, as when the connection goes away while the
    // dialog is open. accept() then has no record to write to and must simply return.
    std::unique_ptr<AbstractConnectionSettings> orphan(c.make(99));
    orphan->accept();
    EXPECT_EQ(orphan->connectionId(), 99);
}

// Both tests above run for each of the three rows, which makes six tests.
INSTANTIATE_TEST_SUITE_P(Table, UseServerSettings, ::testing::ValuesIn(serverRecordCases),
                         [](const auto& param) { return std::string(param.param.name); });

// What the supporter types as extra client-list columns, and the entries a
// message names because they give no column (null: no message).
struct ColumnsCase {
    const char* name;
    const char* typed;
    // The quotes are part of the expected text, so the message must quote the entry exactly as it
    // was typed.
    const char* named;
};

// Entries are separated by semicolons, and field and title by a colon. "order,product" has no
// semicolon, so it is one entry and is named whole. When a field comes twice the first entry
// stands and the second, "order:Again", is named.
const ColumnsCase columnsCases[] = {
    {"TwoColumns", "order:Order number;product:Product", nullptr},
    {"TrailingSeparator", "order:Order number;", nullptr},
    {"Empty", "", nullptr},
    {"CommaList", "order,product", "\"order,product\""},
    {"OneWithoutTitle", "order:Order number;product", "\"product\""},
    {"FieldNamedTwice", "order:Order;order:Again", "\"order:Again\""},
};

// Adds the handling of the message boxes that accept() may open. They are top-level windows, so a
// box left open would still be found by messages() in a later test.
class ClientInfoColumns : public SettingsTest, public ::testing::WithParamInterface<ColumnsCase> {
protected:
    void TearDown() override
    {
        // messages() returns its own list, so deleting the boxes does not disturb the loop.
        for (QMessageBox* each : messages())
            delete each;
        SettingsTest::TearDown();
    }

    // Collects the message boxes currently on screen, whoever opened them. Boxes that exist but
    // are hidden do not count.
    static QList<QMessageBox*> messages()
    {
        QList<QMessageBox*> out;
        for (QWidget* each : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(each); box && box->isVisible())
                out << box;
        }
        return out;
    }
};

// Accepting never refuses the input: the text is stored as typed, and a message merely names the
// entries that give no column.
TEST_P(ClientInfoColumns, FormIsShownAndAValueGivingNoColumnIsStoredAndNamed)
{
    const ColumnsCase& c = GetParam();
    auto& seam = addConnection(QStringLiteral("desk.example"));
    // With the flag set, accepting would take over the server's copy instead of the typed text.
    seam.connection->integrationDomain = false;
    KvoTovani::DIntegrationSettings page(seam.id);
    // isVisible() is true only if the parents are shown as well, so the page has to be shown
    // before the hint can be checked.
    page.show();
    auto* form = widget<QLabel>(&page, "customClientInfoForm");
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->text().contains(QStringLiteral("field:Column title;"))) << form->text().toStdString();

    widget<QLineEdit>(&page, "customClientInfo")->setText(QString::fromUtf8(c.typed));
    page.accept();
    EXPECT_EQ(seam.connection->integrationSettings->customClientInfo, QString::fromUtf8(c.typed));
    // Looked up right after accept() without waiting, so the box must already be open and must not
    // block the call.
    const QList<QMessageBox*> shown = messages();
    if (!c.named) {
        // The streamed part is evaluated only when the expectation fails, so first() is not called
        // on an empty list.
        EXPECT_TRUE(shown.isEmpty()) << shown.first()->text().toStdString();
        return;
    }
    // However many entries are wrong, one box is expected. Fatal on failure, because first() needs
    // an element.
    ASSERT_EQ(shown.size(), 1);
    const QString text = shown.first()->text();
    EXPECT_TRUE(text.contains(QString::fromUtf8(c.named))) << text.toStdString();
    // The message names the connection too, since the dialog holds pages for several.
    EXPECT_TRUE(text.contains(QStringLiteral("desk.example"))) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, ClientInfoColumns, ::testing::ValuesIn(columnsCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Fixture for the rule list of one connection that uses its own schedule. Tests call makePage()
// first, as it creates the page and the view the other helpers rely on.
class SchedulePage : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        seam = &addConnection();
        // With the server's schedule in use, the page would show the server's rules and disable
        // editing.
        seam->connection->scheduleDomain = false;
    }

    // Writes the rules into the connection before building the page, which takes its working copy
    // from there. The view is a child of the page, so both are replaced together.
    void makePage(const QString& rules)
    {
        seam->connection->scheduleSettings->rules = scheduledHoursFromString(rules);
        page = std::make_unique<KvoTovani::DScheduleSettings>(seam->id);
        view = widget<QTreeView>(page.get(), "rules");
    }

    // The display texts of the day, from and to columns, as the user reads them.
    QStringList row(int index) const
    {
        QStringList cells;
        for (int column = 0; column < 3; ++column)
            cells << view->model()->index(index, column).data().toString();
        return cells;
    }

    void select(int index) { view->setCurrentIndex(view->model()->index(index, 0)); }

    // Answers the rule dialog: `fill` sets it up, then OK.
    void answerRuleDialog(std::function<void(KvoTovani::AddScheduleRule*)> fill)
    {
        // Has to be called before the code that opens the dialog: addScheduleRule() and
        // editScheduleRule() return only after the dialog is closed, so the answer must come from
        // the timer running meanwhile.
        whenOpen<KvoTovani::AddScheduleRule>([fill](KvoTovani::AddScheduleRule* rule) {
            fill(rule);
            rule->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
    }

    connections_test::SeamConnection* seam = nullptr;
    std::unique_ptr<KvoTovani::DScheduleSettings> page;
    QTreeView* view = nullptr;
};

// The three rules are a range of days, a single day whose hours run past midnight and a day number
// outside the week. The second stays one row, 22:00 to 06:00, without being split at midnight.
TEST_F(SchedulePage, ShowsOneRowPerRuleWithDaysAndShortTimes)
{
    makePage(QStringLiteral("1-5=08:00-16:00;7=22:00-06:00;9=01:00-02:00"));
    EXPECT_EQ(view->model()->columnCount(), 3);
    EXPECT_EQ(view->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Day"));
    EXPECT_EQ(view->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("To"));
    // As the page is the model's parent, the model is destroyed together with it.
    EXPECT_EQ(view->model()->parent(), page.get());
    ASSERT_EQ(view->model()->rowCount(), 3);
    // The C locale's short time format shows seconds.
    EXPECT_EQ(row(0),
              (QStringList{QStringLiteral("Monday - Friday"), QStringLiteral("08:00:00"), QStringLiteral("16:00:00")}));
    EXPECT_EQ(row(1), (QStringList{QStringLiteral("Sunday"), QStringLiteral("22:00:00"), QStringLiteral("06:00:00")}));
    // Day 9 has no name, so its cell is empty, but the rule is still listed and kept.
    EXPECT_EQ(row(2), (QStringList{QString(), QStringLiteral("01:00:00"), QStringLiteral("02:00:00")}));

    // Edit and Remove need a row; a day outside the week allows neither.
    auto* edit = widget<QPushButton>(page.get(), "editRule");
    auto* remove = widget<QPushButton>(page.get(), "removeRule");
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(remove->isEnabled());
    select(1);
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_TRUE(remove->isEnabled());
    select(2);
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(remove->isEnabled());

    // Removes the middle row; the range and the rule for day 9 must both survive.
    select(1);
    remove->click();
    EXPECT_EQ(scheduledHoursToString(page->rules()), QStringLiteral("1-5=08:00-16:00;9=01:00-02:00"));
}

// An untouched rule dialog gives day 1 from 08:00 to 16:00. Switching it to several days without
// choosing any gives days 1 to 5 with the same hours.
TEST_F(SchedulePage, AddingWithTheDefaultsGivesMondayOrMondayToFriday)
{
    makePage(QString());
    answerRuleDialog([](KvoTovani::AddScheduleRule*) {});
    page->addScheduleRule();
    EXPECT_EQ(scheduledHoursToString(page->rules()), QStringLiteral("1=08:00-16:00"));

    answerRuleDialog([](KvoTovani::AddScheduleRule* rule) {
        EXPECT_FALSE(rule->findChild<QComboBox*>(QStringLiteral("multipleDaysTo"))->isEnabled());
        rule->findChild<QRadioButton*>(QStringLiteral("multipleDays"))->click();
        EXPECT_TRUE(rule->findChild<QComboBox*>(QStringLiteral("multipleDaysTo"))->isEnabled());
        EXPECT_FALSE(rule->findChild<QComboBox*>(QStringLiteral("singleDaySelect"))->isEnabled());
    });
    page->addScheduleRule();
    // The range comes first although it was added second: the set keeps its own order, not the
    // order of adding.
    EXPECT_EQ(scheduledHoursToString(page->rules()), QStringLiteral("1-5=08:00-16:00;1=08:00-16:00"));

    // The same rule again is not added twice; OK stores the working copy.
    answerRuleDialog([](KvoTovani::AddScheduleRule*) {});
    page->addScheduleRule();
    EXPECT_EQ(page->rules().size(), 2U);
    page->accept();
    EXPECT_EQ(scheduledHoursToString(seam->connection->scheduleSettings->rules),
              QStringLiteral("1-5=08:00-16:00;1=08:00-16:00"));
    // Storing rules must not switch the connection over to the server's schedule.
    EXPECT_FALSE(seam->connection->scheduleDomain);
}

// Day lists count from 0 and rules from 1, so the rule 2-4 preselects the indexes 1 and 3, and
// index 5 chosen here means day 6. The edited rule then equals the existing 6=10:00-12:00, and the
// set keeps one of them.
TEST_F(SchedulePage, EditingStartsFromTheRuleAndIntoADuplicateLeavesOne)
{
    makePage(QStringLiteral("2-4=09:00-17:00;6=10:00-12:00"));
    select(0);
    answerRuleDialog([](KvoTovani::AddScheduleRule* rule) {
        EXPECT_TRUE(rule->findChild<QRadioButton*>(QStringLiteral("multipleDays"))->isChecked());
        EXPECT_EQ(rule->findChild<QComboBox*>(QStringLiteral("multipleDaysFrom"))->currentIndex(), 1);
        EXPECT_EQ(rule->findChild<QComboBox*>(QStringLiteral("multipleDaysTo"))->currentIndex(), 3);
        rule->findChild<QRadioButton*>(QStringLiteral("singleDay"))->click();
        rule->findChild<QComboBox*>(QStringLiteral("singleDaySelect"))->setCurrentIndex(5);
        rule->findChild<QTimeEdit*>(QStringLiteral("timeFrom"))->setTime(QTime(10, 0));
        rule->findChild<QTimeEdit*>(QStringLiteral("timeTo"))->setTime(QTime(12, 0));
    });
    page->editScheduleRule();
    EXPECT_EQ(scheduledHoursToString(page->rules()), QStringLiteral("6=10:00-12:00"));
    EXPECT_EQ(view->model()->rowCount(), 1);
}

TEST_F(SchedulePage, CancelledRuleDialogChangesNothing)
{
    makePage(QStringLiteral("3=09:00-10:00"));
    // Rejects the dialog instead of pressing OK, hence whenOpen() directly and not
    // answerRuleDialog().
    whenOpen<KvoTovani::AddScheduleRule>([](KvoTovani::AddScheduleRule* rule) { rule->reject(); });
    page->addScheduleRule();
    EXPECT_EQ(scheduledHoursToString(page->rules()), QStringLiteral("3=09:00-10:00"));
}

// Both connections get a new user name, but the signal carries the first one's id. The second page
// therefore keeps the name it read when it was built, although its connection already holds
// another.
TEST_F(SettingsTest, CredentialsAreReloadedOnlyOnTheirOwnConnectionsPage)
{
    auto& first = addConnection(QStringLiteral("one"));
    auto& second = addConnection(QStringLiteral("two"));
    KvoTovani::ConnectionSettings firstPage(first.id);
    KvoTovani::ConnectionSettings secondPage(second.id);
    EXPECT_EQ(widget<QLineEdit>(&firstPage, "server")->text(), QStringLiteral("one"));
    first.connection->user = QStringLiteral("newme");
    first.connection->password = QStringLiteral("new secret");
    second.connection->user = QStringLiteral("other");
    // The fields are compared directly after this, so the pages have to react within the emit
    // itself.
    emit KvoTovani::connections()->updateUsernameAndPassword(first.id);
    EXPECT_EQ(widget<QLineEdit>(&firstPage, "username")->text(), QStringLiteral("newme"));
    EXPECT_EQ(widget<QLineEdit>(&firstPage, "password")->text(), QStringLiteral("new secret"));
    EXPECT_EQ(widget<QLineEdit>(&secondPage, "username")->text(), QStringLiteral("me"));
}

// Fixture for the account page, which may be edited only after login and once the server's record
// has arrived. The record is filled in advance while the connection is logged out, so a page that
// ignores either condition would show "Server Name" too early.
class PublicInformation : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        seam = &addConnection();
        seam->state->logged_in = false;
        seam->state->m_account->name = QStringLiteral("Server Name");
        seam->state->m_account->email = QStringLiteral("me@example.org");
        seam->state->m_account->photoLink = QStringLiteral("https://example.org/me.png");
        // Built last, so it starts from the logged-out state prepared above.
        page = std::make_unique<KvoTovani::AccountSettings>(seam->id);
    }

    // Logs the connection in, with or without the account record, and announces the change.
    void logIn(bool recordArrived)
    {
        seam->connection->setSeamConnected(true);
        seam->state->logged_in = true;
        seam->state->m_accountReceived = recordArrived;
        KvoTovani::connections()->m_changed.emitSignal();
        // With recordArrived false the condition below holds from the start, so the wait would end
        // at once. Settling first gives the page the time to load wrongly, if it were going to.
        settle();
        ASSERT_TRUE(waitFor([&] { return page->isLoaded() == recordArrived; }));
    }

    // What the connection sent as "!set-domain-data": key to value.
    QMap<QString, QString> domainData() const
    {
        QMap<QString, QString> sent;
        const QStringList& lines = *seam->sent;
        // Each setting is sent as three lines: command, key, value. The bound keeps both following
        // lines inside the list, and a key sent more than once ends with its last value.
        for (qsizetype index = 0; index + 2 < lines.size(); ++index) {
            if (lines[index] == QStringLiteral("!set-domain-data"))
                sent.insert(lines[index + 1], lines[index + 2]);
        }
        return sent;
    }

    connections_test::SeamConnection* seam = nullptr;
    std::unique_ptr<KvoTovani::AccountSettings> page;
};

// Walks through logged out, logged in without a record, record arrived and text typed. After the
// page has filled its fields once, a later change from the server must not replace what the user
// is typing.
TEST_F(PublicInformation, FillsOnceTheServersRecordArrivedAndNeverOverwrites)
{
    auto* name = widget<QLineEdit>(page.get(), "name");
    auto* note = widget<QLabel>(page.get(), "onlyWhenLoggedIn");
    EXPECT_FALSE(page->isLoaded());
    EXPECT_FALSE(name->isEnabled());
    // The page itself is not shown in these tests, so isVisible() would be false for every child.
    // isHidden() tells whether the note was hidden explicitly.
    EXPECT_FALSE(note->isHidden());
    EXPECT_TRUE(note->isEnabled());
    EXPECT_TRUE(note->font().italic());

    // Logged in, but the record has not come: still nothing to edit.
    logIn(false);
    EXPECT_EQ(name->text(), QString());
    EXPECT_FALSE(name->isEnabled());

    seam->state->m_accountReceived = true;
    KvoTovani::connections()->m_changed.emitSignal();
    ASSERT_TRUE(waitFor([&] { return page->isLoaded(); }));
    EXPECT_EQ(name->text(), QStringLiteral("Server Name"));
    EXPECT_EQ(widget<QLineEdit>(page.get(), "photoLink")->text(), QStringLiteral("https://example.org/me.png"));
    EXPECT_TRUE(name->isEnabled());
    EXPECT_TRUE(note->isHidden());

    name->setText(QStringLiteral(" Typed "));
    // A second server value after the page has loaded; the following check shows that the typed
    // text wins.
    seam->state->m_account->name = QStringLiteral("Server Again");
    KvoTovani::connections()->m_changed.emitSignal();
    settle();
    EXPECT_EQ(name->text(), QStringLiteral(" Typed "));

    page->accept();
    // accept() only updates the local record, with the spaces around the name kept. The lines to
    // the server are checked after saveSettings().
    EXPECT_EQ(seam->state->m_account->name, QStringLiteral(" Typed "));
    KvoTovani::connections()->saveSettings();
    EXPECT_EQ(domainData(),
              (QMap<QString, QString>{{QStringLiteral("nick"), QStringLiteral(" Typed ")},
                                      {QStringLiteral("email"), QStringLiteral("me@example.org")},
                                      {QStringLiteral("face"), QStringLiteral("https://example.org/me.png")}}));
}

// Covers the two ways in which OK could send the empty fields of an unfilled page: before the
// record arrives, and after it arrived unnoticed.
TEST_F(PublicInformation, OkOnAPageNeverFilledSendsNoEmptyFields)
{
    logIn(false);
    page->accept();
    KvoTovani::connections()->saveSettings();
    // Without a record nothing may be sent at all, not even keys with empty values.
    EXPECT_TRUE(domainData().isEmpty());

    // The record arrives after the page last looked: OK must not blank it.
    seam->state->m_accountReceived = true;
    // No change signal was sent since the record arrived, so the page's fields may still be empty
    // when accept() runs. The record must keep its values all the same.
    page->accept();
    EXPECT_EQ(seam->state->m_account->name, QStringLiteral("Server Name"));
    EXPECT_EQ(seam->state->m_account->email, QStringLiteral("me@example.org"));
    KvoTovani::connections()->saveSettings();
    // This time the settings are sent, and they carry the server's own values back instead of
    // blanks.
    EXPECT_EQ(domainData().value(QStringLiteral("nick")), QStringLiteral("Server Name"));
    EXPECT_EQ(domainData().value(QStringLiteral("email")), QStringLiteral("me@example.org"));
}

}  // namespace
}  // namespace gui_test
