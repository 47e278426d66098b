// KvoTovani::PastChats: what the details pane reads of a past chat - the
// record and the lines that the chat history caches - so that the pane
// depends on this interface, not on the history panel.
//
// The implementer (the chat history widget) outlives every pane that reads
// it, or is unset from it first. GUI thread only; throws nothing.
#pragma once

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>

class QObject;

namespace KvoTovani {

class PastChats {
public:
    using Record = QMap<QString, QString>;

    virtual ~PastChats() = default;

    // The chat's record; false when it is not cached. `record` may be null.
    virtual bool getChatMetaData(int connection, const QString& chat, Record* record) = 0;
    // The chat's line records when cached (true). Otherwise false, and when
    // a receiver and slot are given a download may start; the receiver's
    // slot is invoked once it is over.
    virtual bool getChatText(int connection, const QString& chat, QList<Record>* lines, QObject* receiver,
                             const char* slot) = 0;
    // Whether a download of the chat's text is running.
    virtual bool chatTextRunning(int connection, const QString& chat) const = 0;
};

}  // namespace KvoTovani
