/*
 * Maps a connection status to its protocol word, its shown word and its icon, and a word back to a
 * status, all through one constant table. The lookups by status share entryFor() and each choose
 * what a missing row gives; the lookup by word walks the table itself.
 */
#include "model/tovani_connection_state.h"

#include <QtCore/QCoreApplication>

#include <array>

namespace KvoTovani {
namespace {

struct StatusEntry {
    ConnectionState::Status status;
    const char* word;  // protocol and settings
    const char* niceWord;  // shown, translated
    const char* icon;
};

constexpr std::array<StatusEntry, 4> statusTable{{
    {ConnectionState::Status::Offline, "offline", QT_TRANSLATE_NOOP("status", "offline"), ":/tovani_icons/offline.png"},
    {ConnectionState::Status::Invisible, "invisible", QT_TRANSLATE_NOOP("status", "unavailable"),
     ":/tovani_icons/person_stop.png"},
    {ConnectionState::Status::Busy, "busy", QT_TRANSLATE_NOOP("status", "busy"), ":/tovani_icons/person_time.png"},
    {ConnectionState::Status::Available, "available", QT_TRANSLATE_NOOP("status", "available"),
     ":/tovani_icons/person.png"},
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
        // The match is exact and case-sensitive: "busy" gives Busy, while "Busy", an empty word or
        // an unknown one ends as Offline.
        if (word == QLatin1String(entry.word))
            return entry.status;
    }
    return Status::Offline;
}

QString ConnectionState::statusToString(Status status)
{
    const StatusEntry* entry = entryFor(status);
    return entry ? QString::fromLatin1(entry->word) : QString();
}

QString ConnectionState::statusToNiceString(const char* context, Status status)
{
    const StatusEntry* entry = entryFor(status);
    // The table only marks the words for extraction under "status"; the lookup happens here, under
    // the caller's context, and gives the English word when no translation is found.
    return entry ? QCoreApplication::translate(context, entry->niceWord) : QString();
}

QString ConnectionState::statusToNiceString(const char* context, const QString& word)
{
    return statusToNiceString(context, statusFromString(word));
}

QString ConnectionState::iconPathForStatus(Status status)
{
    const StatusEntry* entry = entryFor(status);
    // Without a row the path of another icon stands in. The fallback indexes the table by the
    // enum's value, so the value of Available has to equal its row, 3.
    return QString::fromLatin1(entry ? entry->icon
                                     : statusTable[static_cast<std::size_t>(ConnectionState::Status::Available)].icon);
}

QIcon ConnectionState::iconForStatus(Status status)
{
    return QIcon(iconPathForStatus(status));
}

}  // namespace KvoTovani
