// The settings records: one table of members drives the server's domain data,
// the connection's settings entry and the inspector.
#include "model/model_fixture.h"
#include "model/tovani_settings_records.h"

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace KvoTovani;

// Checks the settings records from three sides: filled from the server's key and value map,
// written to and read back from a QSettings array entry, and listed by the inspector. The same
// records go through applyDomainData, writeRecordSettings, readRecordSettings and invokeInspect,
// so their keys, stored names and display order are all pinned here. Writing and reading back need
// the same array and index to be selected first, because the records use keys relative to the
// current entry.
struct DomainBoolCase {
    const char* value;
    bool expected;
};

class DomainBoolean : public testing::TestWithParam<DomainBoolCase> {};

TEST_P(DomainBoolean, TrueOnlyForOne)
{
    IntegrationSettings record(nullptr);
    // Starts at the opposite of the expected value, so a call that leaves the member alone fails
    // in every row.
    record.hideUrl = !GetParam().expected;
    applyDomainData(record, {{QStringLiteral("hide_url"), QLatin1String(GetParam().value)}});
    EXPECT_EQ(record.hideUrl, GetParam().expected);
}

// " 1" and "01" would both parse as the number 1; they must give false because the text itself is
// compared.
INSTANTIATE_TEST_SUITE_P(Records, DomainBoolean,
                         testing::Values(DomainBoolCase{"1", true}, DomainBoolCase{"true", false},
                                         DomainBoolCase{"yes", false}, DomainBoolCase{"0", false},
                                         DomainBoolCase{"", false}, DomainBoolCase{" 1", false},
                                         DomainBoolCase{"01", false}));

TEST(DomainData, SetsEveryMemberFromItsKey)
{
    // All four records get this whole map, so each has to pick out its own keys and pass over the
    // others.
    const QMap<QString, QString> data{
        {"nick", "Ann"},
        {"email", "ann@example.org"},
        {"face", "http://example.org/ann.png"},
        {"rivet::desk_boot_custom", "boot"},
        {"rivet::desk_custom_p", "custom"},
        {"rivet::desk_username", "user"},
        {"rivet::desk_password", "secret"},
        {"rivet::client_boot_custom", "cboot"},
        {"rivet::client_custom_p", "ccustom"},
        {"chat_info::link", "http://example.org/info"},
        {"chat_info::open_at_end", "1"},
        {"close_chat_when_no_client", "1"},
        {"close_chat_when_myself_only", "0"},
        {"hide_url", "1"},
        {"notify_secondary", "1"},
        {"client_info::custom", "a:A;b:B"},
        {"schedule::rules", "6=10:00-12:00;1-5=08:00-16:00"},
    };
    ConnectionState state(1, nullptr);
    applyDomainData(*state.m_account, data);
    applyDomainData(*state.m_rivetSettings, data);
    applyDomainData(*state.m_integrationSettings, data);
    applyDomainData(*state.m_scheduleSettings, data);

    EXPECT_EQ(state.m_account->name, QStringLiteral("Ann"));
    EXPECT_EQ(state.m_account->email, QStringLiteral("ann@example.org"));
    EXPECT_EQ(state.m_account->photoLink, QStringLiteral("http://example.org/ann.png"));
    const KvoRivetSettings& rivet = *state.m_rivetSettings;
    EXPECT_EQ(rivet.deskCommandLine, QStringLiteral("boot"));
    EXPECT_EQ(rivet.deskCustom, QStringLiteral("custom"));
    EXPECT_EQ(rivet.deskUser, QStringLiteral("user"));
    EXPECT_EQ(rivet.deskPassword, QStringLiteral("secret"));
    EXPECT_EQ(rivet.clientCommandLine, QStringLiteral("cboot"));
    EXPECT_EQ(rivet.clientCustom, QStringLiteral("ccustom"));
    const IntegrationSettings& integration = *state.m_integrationSettings;
    EXPECT_EQ(integration.chatInfoLink, QStringLiteral("http://example.org/info"));
    EXPECT_TRUE(integration.chatInfoOpenAtEnd);
    EXPECT_TRUE(integration.closeChatWhenNoClient);
    // The one flag sent as "0" among flags sent as "1", so a mix-up of its key with another flag's
    // would show.
    EXPECT_FALSE(integration.closeChatWhenMyselfOnly);
    EXPECT_TRUE(integration.hideUrl);
    EXPECT_TRUE(integration.notifySecondary);
    EXPECT_EQ(integration.customClientInfo, QStringLiteral("a:A;b:B"));
    // The server sent day 6 before days 1-5; the text form comes out ordered by day, whatever the
    // order received.
    EXPECT_EQ(scheduledHoursToString(state.m_scheduleSettings->rules), QStringLiteral("1-5=08:00-16:00;6=10:00-12:00"));

    // A key the server leaves out clears its member.
    applyDomainData(*state.m_rivetSettings, {});
    // These members held "secret", true and two rules a moment ago, so the checks below prove a
    // reset and not just an initial state.
    applyDomainData(*state.m_integrationSettings, {});
    applyDomainData(*state.m_scheduleSettings, {});
    EXPECT_TRUE(state.m_rivetSettings->deskPassword.isEmpty());
    EXPECT_FALSE(state.m_integrationSettings->hideUrl);
    EXPECT_TRUE(state.m_scheduleSettings->rules.empty());
}

TEST(RecordSettings, WriteAndReadBackUnderTheConnectionKeys)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("settings.ini"));
    {
        KvoRivetSettings rivet(nullptr);
        rivet.deskUser = QStringLiteral("user");
        // The space and the equals sign must survive the INI format, where "=" also separates key
        // from value.
        rivet.clientCustom = QStringLiteral("a b=c");
        IntegrationSettings integration(nullptr);
        integration.chatInfoLink = QStringLiteral("http://example.org/?a=1");
        integration.closeChatWhenMyselfOnly = true;
        ScheduleSettings schedule(nullptr);
        // The second range runs past midnight, so its end is earlier than its start and must still
        // be kept as given.
        schedule.rules = scheduledHoursFromString(QStringLiteral("1-5=08:00-16:00;7=22:00-06:00"));

        // Destroying this object at the end of the block syncs its changes to the file before the
        // second QSettings opens it.
        QSettings settings(file, QSettings::IniFormat);
        settings.beginWriteArray(QStringLiteral("Connections"), 1);
        // Selects the entry that the following writes go to. All three records share it without a
        // prefix of their own, so no two of them may use the same settings key.
        settings.setArrayIndex(0);
        writeRecordSettings(rivet, settings);
        writeRecordSettings(integration, settings);
        writeRecordSettings(schedule, settings);
        settings.endArray();
    }
    QSettings settings(file, QSettings::IniFormat);
    settings.beginReadArray(QStringLiteral("Connections"));
    settings.setArrayIndex(0);
    // Read by literal key, without the records' help: renaming a key in the table would orphan
    // settings already stored, and fails here.
    EXPECT_EQ(settings.value(QStringLiteral("KvoRivetDeskUser")).toString(), QStringLiteral("user"));
    EXPECT_EQ(settings.value(QStringLiteral("scheduleRules")).toString(),
              QStringLiteral("1-5=08:00-16:00;7=22:00-06:00"));
    // Nobody set hideUrl, yet it must be written, since a missing key would read as an empty text
    // and not as "false".
    EXPECT_EQ(settings.value(QStringLiteral("hideUrl")).toString(), QStringLiteral("false"));

    KvoRivetSettings rivet(nullptr);
    IntegrationSettings integration(nullptr);
    ScheduleSettings schedule(nullptr);
    readRecordSettings(rivet, settings);
    readRecordSettings(integration, settings);
    readRecordSettings(schedule, settings);
    EXPECT_EQ(rivet.deskUser, QStringLiteral("user"));
    EXPECT_EQ(rivet.clientCustom, QStringLiteral("a b=c"));
    EXPECT_TRUE(rivet.deskPassword.isEmpty());
    EXPECT_EQ(integration.chatInfoLink, QStringLiteral("http://example.org/?a=1"));
    EXPECT_TRUE(integration.closeChatWhenMyselfOnly);
    EXPECT_FALSE(integration.hideUrl);
    EXPECT_EQ(scheduledHoursToString(schedule.rules), QStringLiteral("1-5=08:00-16:00;7=22:00-06:00"));
}

TEST(RecordFields, TheAccountIsNeverStoredLocally)
{
    // Walks the table itself rather than a written file, so a field added later is covered too.
    for (const auto& field : AccountData::fields)
        EXPECT_EQ(field.settingsKey, nullptr) << field.name;
}

TEST(RecordInspect, ShowsMembersInTableOrderAndHidesTheDeskPassword)
{
    KvoRivetSettings rivet(nullptr);
    rivet.deskPassword = QStringLiteral("hunter2");
    rivet.deskUser = QStringLiteral("user");
    model_test::RecordingInspect inspect;
    ASSERT_TRUE(QtUtils::invokeInspect(&rivet, &inspect));
    // The password was set before the user, but the order listed is the table's.
    EXPECT_EQ(inspect.names(),
              (QList<QString>{"deskCommandLine", "deskCustom", "deskUser", "deskPassword", "clientCommandLine",
                              "clientCustom"}));
    // Eight asterisks for the seven characters of "hunter2": the mask does not mirror the
    // password's length.
    EXPECT_EQ(inspect.value(QStringLiteral("deskPassword")), QVariant(QStringLiteral("********")));
    EXPECT_EQ(inspect.value(QStringLiteral("deskUser")), QVariant(QStringLiteral("user")));

    ScheduleSettings schedule(nullptr);
    schedule.rules = scheduledHoursFromString(QStringLiteral("1=08:00-16:00"));
    model_test::RecordingInspect scheduleInspect;
    ASSERT_TRUE(QtUtils::invokeInspect(&schedule, &scheduleInspect));
    EXPECT_EQ(scheduleInspect.names(), QList<QString>{QStringLiteral("rules")});
    EXPECT_EQ(scheduleInspect.value(QStringLiteral("rules")), QVariant(QStringLiteral("1=08:00-16:00")));

    IntegrationSettings integration(nullptr);
    integration.hideUrl = true;
    model_test::RecordingInspect integrationInspect;
    ASSERT_TRUE(QtUtils::invokeInspect(&integration, &integrationInspect));
    // Two texts and five flags; a new member in the table has to raise this count.
    EXPECT_EQ(integrationInspect.names().size(), 7);
    EXPECT_EQ(integrationInspect.value(QStringLiteral("hideUrl")), QVariant(true));
}

TEST(SecretKeys, OnlyTheDeskPassword)
{
    EXPECT_TRUE(isSecretDomainKey(QStringLiteral("rivet::desk_password")));
    // Shares the prefix and differs only in its last part, so the whole key has to decide.
    EXPECT_FALSE(isSecretDomainKey(QStringLiteral("rivet::desk_username")));
    EXPECT_FALSE(isSecretDomainKey(QString()));
}

}  // namespace
