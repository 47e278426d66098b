#include <QCoreApplication>

#include <array>

#include "tovani_connection_state.h"

namespace KvoTovani {
namespace {

struct StatusEntry {
    ConnectionState::Status status;
    const char* word;      // protocol and settings
    const char* niceWord;  // shown, translated
    const char* icon;
};

constexpr std::array<StatusEntry, 4> statusTable{{
    {ConnectionState::Offline, "offline", QT_TRANSLATE_NOOP("status", "offline"), ":/tovani_icons/offline.png"},
    {ConnectionState::Invisible, "invisible", QT_TRANSLATE_NOOP("status", "unavailable"),
     ":/tovani_icons/person_stop.png"},
    {ConnectionState::Busy, "busy", QT_TRANSLATE_NOOP("status", "busy"), ":/tovani_icons/person_time.png"},
    {ConnectionState::Available, "available", QT_TRANSLATE_NOOP("status", "available"), ":/tovani_icons/person.png"},
}};

const StatusEntry* entryFor(ConnectionState::Status status)
{
    for (const StatusEntry& entry : statusTable) {
        if (entry.status == status)
            return &entry;
    }
    return nullptr;
}

}  // namespace

ConnectionState::Status ConnectionState::statusFromString(const QString& word)
{
    for (const StatusEntry& entry : statusTable) {
        if (word == QLatin1String(entry.word))
            return entry.status;
    }
    return Offline;
}

QString ConnectionState::statusToString(Status status)
{
    const StatusEntry* entry = entryFor(status);
    return entry ? QString::fromLatin1(entry->word) : QString();
}

QString ConnectionState::statusToNiceString(const char* context, Status status)
{
    const StatusEntry* entry = entryFor(status);
    return entry ? QCoreApplication::translate(context, entry->niceWord) : QString();
}

QString ConnectionState::statusToNiceString(const char* context, const QString& word)
{
    return statusToNiceString(context, statusFromString(word));
}

QString ConnectionState::iconPathForStatus(Status status)
{
    const StatusEntry* entry = entryFor(status);
    return QString::fromLatin1(entry ? entry->icon : statusTable[Available].icon);
}

QIcon ConnectionState::iconForStatus(Status status)
{
    return QIcon(iconPathForStatus(status));
}

}  // namespace KvoTovani
