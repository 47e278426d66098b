// KvoTovani::ViewChanges: what changed in one model since the lists last
// looked, so that a list refreshes only the rows concerned instead of
// rebuilding every row after every command.
//
// Writers (the protocol dispatcher, the chat lifecycle, the model's own
// clearing, the status pass) note a client, a supporter (user) or a chat
// whose shown data may have changed, or that anything may have (noteAll).
// A chat is noted when its members, its marks or a member's name change, so
// that a reader need not work out which chats a client or supporter touches.
// Readers keep a position - end() right after they last refreshed - and read
// what was noted since; any number of readers read the same records, none
// consumes them. A reader that holds its position (hold, until release)
// keeps the records from there on; once every holder has read a record it
// is dropped, so a record that all its readers keep up with stays short. A
// position nobody holds may lose its records to that trimming. At most
// maxRecords are kept: past that, and after noteAll, a reader whose
// position is older learns that it must refresh everything.
//
// A plain value owned by its ConnectionState. GUI thread only, like the
// model; nothing throws but allocation.
#pragma once

#include <QtCore/QString>

#include <cstddef>
#include <utility>
#include <vector>

namespace KvoTovani {

class ViewChanges {
public:
    enum class Kind : int { Client, User, Chat };
    struct Record {
        Kind kind;
        QString id;
    };
    // More changes than this between two refreshes cost less as a rebuild.
    static constexpr std::size_t maxRecords = 4096;

    void noteClient(const QString& client) { note(Kind::Client, client); }
    void noteUser(const QString& user) { note(Kind::User, user); }
    // An empty chat id is no chat and is not noted.
    void noteChat(const QString& chat);
    void noteAll();

    // The position after the last record.
    unsigned long long end() const { return m_first + m_records.size(); }
    // Appends the records noted since `position` (an earlier end()); false,
    // appending nothing, when they are no longer all kept.
    bool since(unsigned long long position, std::vector<Record>& out) const;

    // The reader (any address that stays its own while it reads, usually
    // the reader itself) needs the records from position on: earlier ones
    // no holder needs are dropped. A later hold moves its position.
    void hold(const void* reader, unsigned long long position);
    // The reader needs no records any more; nothing when it held none.
    void release(const void* reader);

private:
    void note(Kind kind, const QString& id);
    // Drops the records before the earliest held position.
    void trim();

    std::vector<Record> m_records;
    // Each holding reader and its position; few (one per list).
    std::vector<std::pair<const void*, unsigned long long>> m_holds;
    // The position of m_records.front().
    unsigned long long m_first = 0;
};

}  // namespace KvoTovani
