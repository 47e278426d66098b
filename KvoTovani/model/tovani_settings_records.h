// The settings records that a connection holds as its own copy and its model
// as the server's copy: the supporter's account (server copy only), the
// remote-desktop program's parameters, the integration switches and the
// schedule rules.
//
// Each record lists its members once, in `fields`, with the key under which
// the connection's settings entry stores the member and the key of the
// server's "!domain-data" map, so the protocol dispatcher, the registry's
// settings and the object inspector all read the same table. A boolean from
// the domain data is true exactly for "1"; in the settings store it is a
// bool. Schedule rules travel in their text form both ways.
//
// Records are Qt objects made with a parent, which owns them. The remote-
// desktop password is a secret: the inspector shows it as "********", and
// the received line that carries it is logged so too. GUI thread only;
// nothing throws but allocation.
#pragma once

#include "model/tovani_schedule.h"

#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QSet>
#include <QtCore/QSettings>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <array>
#include <type_traits>
#include <variant>

namespace QtUtils {
class VisualDebuggerInspect;
}

namespace KvoTovani {

template <class Record>
struct RecordField {
    const char* name;  // the member's name, as the inspector shows it
    const char* settingsKey;  // key in a connection's settings entry; null when never stored locally
    const char* domainKey;  // key of the server's "!domain-data" map
    std::variant<QString Record::*, bool Record::*, ScheduleRuleSet Record::*> member;
    bool secret = false;
};

class AccountData : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    QString name;
    QString email;
    QString photoLink;

    static const std::array<RecordField<AccountData>, 3> fields;

public slots:
    void qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect);
};

class KvoRivetSettings : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    QString deskCommandLine;
    QString deskCustom;
    QString deskUser;
    QString deskPassword;
    QString clientCommandLine;
    QString clientCustom;

    static const std::array<RecordField<KvoRivetSettings>, 6> fields;

public slots:
    void qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect);
};

class IntegrationSettings : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    QString chatInfoLink;
    bool chatInfoOpenAtEnd = false;
    bool closeChatWhenNoClient = false;
    bool closeChatWhenMyselfOnly = false;
    bool hideUrl = false;
    bool notifySecondary = false;
    QString customClientInfo;

    static const std::array<RecordField<IntegrationSettings>, 7> fields;

    // The client info columns a value of customClientInfo names, written
    // "field:title;field:title", as (field, title) pairs. A field already in
    // `taken` gives no column, a new one is added to it; pieces that give no
    // column are added to `columnless` when given, blank ones left out.
    static QList<QPair<QString, QString>> clientInfoColumns(const QString& value, QSet<QString>& taken,
                                                            QStringList* columnless = nullptr);

public slots:
    void qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect);
};

class ScheduleSettings : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    ScheduleRuleSet rules;

    static const std::array<RecordField<ScheduleSettings>, 1> fields;

public slots:
    void qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect);
};

// True for a domain-data key whose value is a secret.
bool isSecretDomainKey(const QString& key);

// Every member from the domain data; a key missing from the map clears it.
template <class Record>
void applyDomainData(Record& record, const QMap<QString, QString>& data)
{
    for (const auto& field : Record::fields) {
        const QString value = data.value(QLatin1String(field.domainKey));
        std::visit(
            [&](auto member) {
                using Value = std::remove_reference_t<decltype(record.*member)>;
                if constexpr (std::is_same_v<Value, bool>)
                    record.*member = value == QLatin1String("1");
                else if constexpr (std::is_same_v<Value, ScheduleRuleSet>)
                    record.*member = scheduledHoursFromString(value);
                else
                    record.*member = value;
            },
            field.member);
    }
}

// Every locally stored member from the settings group the caller positioned
// (a "Connections" array entry); missing keys give empty text and false.
template <class Record>
void readRecordSettings(Record& record, const QSettings& settings)
{
    for (const auto& field : Record::fields) {
        if (!field.settingsKey)
            continue;
        const QVariant value = settings.value(QLatin1String(field.settingsKey));
        std::visit(
            [&](auto member) {
                using Value = std::remove_reference_t<decltype(record.*member)>;
                if constexpr (std::is_same_v<Value, bool>)
                    record.*member = value.toBool();
                else if constexpr (std::is_same_v<Value, ScheduleRuleSet>)
                    record.*member = scheduledHoursFromString(value.toString());
                else
                    record.*member = value.toString();
            },
            field.member);
    }
}

template <class Record>
void writeRecordSettings(const Record& record, QSettings& settings)
{
    for (const auto& field : Record::fields) {
        if (!field.settingsKey)
            continue;
        std::visit(
            [&](auto member) {
                using Value = std::remove_cvref_t<decltype(record.*member)>;
                if constexpr (std::is_same_v<Value, ScheduleRuleSet>)
                    settings.setValue(QLatin1String(field.settingsKey), scheduledHoursToString(record.*member));
                else
                    settings.setValue(QLatin1String(field.settingsKey), record.*member);
            },
            field.member);
    }
}

}  // namespace KvoTovani
