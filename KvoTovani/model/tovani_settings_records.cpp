/*
 * Binds the members of four settings records to their storage and server keys, and gives the
 * inspector its view of them. The tables drive everything: the header's templates loop over them
 * to fill a record from the domain data and to read or write its settings, and the inspector slots
 * pass through one shared template here. A member left out of its table is therefore neither
 * loaded, saved nor shown. Apart from that, the code splits the client info text into columns.
 */
#include "model/tovani_settings_records.h"

#include "core/qtutils_variant.h"
#include "core/qtutils_vdb_optin.h"

namespace KvoTovani {
namespace {

// Works for each record that has a `fields` table; the generic lambda is compiled for every member
// type the variant can hold, so QtUtils_makeQVariant must accept them all.
template <class Record>
void inspectRecord(const Record& record, QtUtils::VisualDebuggerInspect* inspect)
{
    for (const auto& field : Record::fields) {
        QVariant value;
        // A secret member is not even read, so an empty password shows the same mask as a set one.
        if (field.secret)
            value = QStringLiteral("********");
        else
            std::visit([&](auto member) { value = QtUtils_makeQVariant(record.*member); }, field.member);
        inspect->addMember(QLatin1String(field.name), value);
    }
}

}  // namespace

// The null settings keys make readRecordSettings and writeRecordSettings skip these members.
const std::array<RecordField<AccountData>, 3> AccountData::fields{{
    {"name", nullptr, "nick", &AccountData::name},
    {"email", nullptr, "email", &AccountData::email},
    {"photoLink", nullptr, "face", &AccountData::photoLink},
}};

// An entry without a fifth value is not secret. Changing a settings key orphans the values saved
// under the old one, which then read as empty.
const std::array<RecordField<KvoRivetSettings>, 6> KvoRivetSettings::fields{{
    {"deskCommandLine", "KvoRivetDeskBootCustom", "rivet::desk_boot_custom", &KvoRivetSettings::deskCommandLine},
    {"deskCustom", "KvoRivetDeskCustomp", "rivet::desk_custom_p", &KvoRivetSettings::deskCustom},
    {"deskUser", "KvoRivetDeskUser", "rivet::desk_username", &KvoRivetSettings::deskUser},
    {"deskPassword", "KvoRivetDeskPassword", "rivet::desk_password", &KvoRivetSettings::deskPassword, true},
    {"clientCommandLine", "KvoRivetClientBootCustom", "rivet::client_boot_custom",
     &KvoRivetSettings::clientCommandLine},
    {"clientCustom", "KvoRivetClientCustomp", "rivet::client_custom_p", &KvoRivetSettings::clientCustom},
}};

// Keep the entry count equal to the array size: missing entries would be filled with null member
// pointers, which the loops would then dereference.
const std::array<RecordField<IntegrationSettings>, 7> IntegrationSettings::fields{{
    {"chatInfoLink", "chatInfoLink", "chat_info::link", &IntegrationSettings::chatInfoLink},
    {"chatInfoOpenAtEnd", "chatInfoOpenAtEnd", "chat_info::open_at_end", &IntegrationSettings::chatInfoOpenAtEnd},
    {"closeChatWhenNoClient", "closeChatWhenNoClient", "close_chat_when_no_client",
     &IntegrationSettings::closeChatWhenNoClient},
    {"closeChatWhenMyselfOnly", "closeChatWhenMyselfOnly", "close_chat_when_myself_only",
     &IntegrationSettings::closeChatWhenMyselfOnly},
    {"hideUrl", "hideUrl", "hide_url", &IntegrationSettings::hideUrl},
    {"notifySecondary", "notifySecondary", "notify_secondary", &IntegrationSettings::notifySecondary},
    {"customClientInfo", "customClientInfo", "client_info::custom", &IntegrationSettings::customClientInfo},
}};

const std::array<RecordField<ScheduleSettings>, 1> ScheduleSettings::fields{{
    {"rules", "scheduleRules", "schedule::rules", &ScheduleSettings::rules},
}};

bool isSecretDomainKey(const QString& key)
{
    // Only this table marks a secret; a secret member added to another record needs its table
    // searched here too.
    for (const auto& field : KvoRivetSettings::fields) {
        if (field.secret && key == QLatin1String(field.domainKey))
            return true;
    }
    return false;
}

void AccountData::qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect)
{
    inspectRecord(*this, inspect);
}

void KvoRivetSettings::qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect)
{
    inspectRecord(*this, inspect);
}

void IntegrationSettings::qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect)
{
    inspectRecord(*this, inspect);
}

void ScheduleSettings::qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect)
{
    inspectRecord(*this, inspect);
}

// With `taken` empty, "a:A;b;a:X" gives the column (a, A) and leaves "b" and "a:X" in
// `columnless`. Sharing `taken` between calls lets earlier values win.
QList<QPair<QString, QString>> IntegrationSettings::clientInfoColumns(const QString& value, QSet<QString>& taken,
                                                                      QStringList* columnless)
{
    QList<QPair<QString, QString>> columns;
    for (const QString& piece : value.split(QLatin1Char(';'))) {
        const QStringList parts = piece.split(QLatin1Char(':'));
        // Field names are compared untrimmed, so " a" and "a" count as two. An empty title is
        // accepted, and text after a second colon is dropped.
        if (parts.size() >= 2 && !taken.contains(parts[0])) {
            taken.insert(parts[0]);
            columns.append({parts[0], parts[1]});
        } else if (columnless && !piece.trimmed().isEmpty()) {
            columnless->append(piece);
        }
    }
    return columns;
}

}  // namespace KvoTovani
