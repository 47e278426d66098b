// Saving a chat as an HTML file and sending it by e-mail.
//
// dumpChat asks the server for the whole chat ("?chat-html4" for kind
// DumpHtml, "?chat-plain" for DumpPlain), fills in its markers
// (chatDumpText) and its information table (Details::chatHistoryTable) and
// hands the result to the receiver's data slot; the receiver's done slot
// runs when the dump object is gone, which is after the request ended with
// data, an error or a time-out. While the request waits the program shows a
// busy cursor, until the answer comes (before the data slot runs) or fails.
// A failed or timed-out request writes a debug line and delivers nothing;
// the optional failed slot gets the reason, and saveChatToDisk and
// sendChatByEmail say it in a warning box, in words (a request cancelled as
// the program ends says nothing). Slots are named by their signature without
// the SLOT() mark ("save(QString)", "deleteLater()").
//
// saveChatToDisk writes the HTML dump to a file the supporter chooses,
// through QSaveFile: an existing file is replaced only by a complete write,
// and a failure to open, write or commit is shown in a warning box with the
// file's own reason (read before the write is cancelled). The save
// dialog proposes the client's name and the chat's date ("Ann 2024-05-17.html",
// the date of "createdTime", else today's) and comes to the front with the
// keyboard although it has no parent; a chosen name without a suffix gets
// ".html"; a typed name with a double quote, which Qt's own dialog would
// read as a list of names, is refused with a message. The dialog starts in chatSaveFolder(), and the folder of the
// chosen name is kept in the settings ("lastSaveChatDir") for the next save.
// sendChatByEmail hands the plain dump as the body of a mail link to the
// desktop's one opener (QtUtils::openLink); a link longer than one program
// argument may be, or a hand-over that fails, is shown in a warning box that
// advises saving the chat instead.
//
// Ownership: a ReceiveChatDump ends with its request, a HandleDumpChat with
// its dump (both deleteLater). GUI thread only; nothing throws.
#pragma once

#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <functional>

namespace KvoTovani {

enum dumpChatType : int { DumpHtml = 0, DumpPlain = 1 };

// Bytes one program argument may hold, its terminating zero included
// (Linux MAX_ARG_STRLEN).
constexpr qsizetype maxOpenerArgumentBytes = 128 * 1024;

class ReceiveChatDump : public QObject {
    Q_OBJECT

public:
    ReceiveChatDump(int connection, bool html);

    // The file name a save proposes for the dump delivered last.
    QString proposedFileName() const { return m_proposedFileName; }

    const int m_connection;
    const bool m_html;

    ~ReceiveChatDump() override;
    ReceiveChatDump(const ReceiveChatDump&) = delete;
    ReceiveChatDump& operator=(const ReceiveChatDump&) = delete;

signals:
    void data(QString dump);
    void notReceived(QString reason);

public slots:
    void handle(QVariant reply);
    void failed(QString reason);

private:
    void stopWaiting();

    QString m_proposedFileName;
    // The busy cursor this dump set is still shown.
    bool m_waiting = false;
};

class HandleDumpChat : public QObject {
    Q_OBJECT

public slots:
    void save(QString text);
    void sendEmail(QString text);
    void saveFailed(QString reason);
    void sendFailed(QString reason);
};

// False when no request was started (no such connection, not logged in, or
// a slot the receiver does not have).
bool dumpChat(QObject* receiver, const char* dataSlot, const char* doneSlot, int connection, QString chat,
              dumpChatType kind, const char* failedSlot = nullptr);
void saveChatToDisk(int connection, QString chat);
void sendChatByEmail(int connection, QString chat);

// The folder a save dialog starts in: the one a chat was last saved to while
// it exists, else the user's documents folder while it exists, else home.
QString chatSaveFolder();

// The name a save proposes for a chat of that record (its "nick" and
// "createdTime"): no folder, no character a file name cannot hold.
QString chatFileName(const QMap<QString, QString>& record);

// Where saveChatToDisk gets its file name, given the proposed one: by default
// the save dialog; tests give their own. An empty name saves nothing. An
// empty source restores the dialog.
using ChatFileNameSource = std::function<QString(const QString& proposed)>;
void setChatFileNameSource(ChatFileNameSource source);

}  // namespace KvoTovani
