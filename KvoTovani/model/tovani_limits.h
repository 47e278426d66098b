// KvoTovani::ProtocolLimits: the one table of how much of what a server
// sends the console keeps. Every count and size a server controls is bounded
// here, each limit with its reason, chosen well above what any real help
// desk sends. Past a limit the console logs a line, shows one notice per
// connection and limit (UiHooks::limitReached), stores nothing of the refused
// item and stays connected.
//
// Bounds that guard the transport itself (LZMA's declared size, the server
// keys, HTTP heads, program downloads) live with the runtime and the
// transport adapter. This table holds what the protocol's content may fill:
// the model, the history, the stored translations, the windows it opens.
//
// protocolLimits() and setProtocolLimits() (for tests, which lower a limit
// rather than send millions of items) are GUI thread only; nothing throws
// but allocation.
#pragma once

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <cstddef>

namespace KvoTovani {

struct ProtocolLimits {
    // Clients of one connection (waiting, chatting, browsing). The largest
    // desks show a few thousand visitors at once; each kept client costs a
    // record and a list row.
    qsizetype clients = 20000;
    // Supporters of one domain: a large desk has some hundreds to a few
    // thousand; the windows are measured with 10,000 (bench/), so the limit
    // stands above that.
    qsizetype users = 20000;
    // Own chats of one connection, and the chats listed for one supporter: a
    // supporter handles some tens at once, and each own chat opens a pane.
    qsizetype chats = 1000;
    // Canned responses of one connection; real sets hold some thousands.
    qsizetype canned = 20000;
    // Custom client columns one server's settings name: each is a column of
    // every client's row (5,000 columns of 400 clients kept 490 MB).
    qsizetype customColumns = 100;
    // Schedule rules one server's settings name: a week needs some tens;
    // every status check walks them.
    qsizetype scheduleRules = 1000;
    // The UTF-16 units of one stored record (a client's or supporter's data,
    // a canned response, the domain data, a list of names), keys and values
    // together: a long canned response or a visitor's page address with its
    // custom fields holds some thousands.
    qsizetype recordUnits = 64 * 1024;
    // Chats one history reply lists: a busy desk's year holds some tens of
    // thousands.
    qsizetype historyChats = 100000;
    // The history's word index, in bytes as it counts them (a distinct word
    // of 8 letters about 1.15 KB; 518,000 words kept 716 MB): some 70,000
    // such words, where a year of chats holds some tens of thousands. Past
    // it, chats are still found, by reading their lines.
    std::size_t historyIndexBytes = std::size_t{80} * 1024 * 1024;
    // Texts of one translation set: some hundred sources in some tens of
    // languages make some tens of thousands. A decoded text costs up to
    // 700 bytes (3,000,000 one-letter texts took 2.06 GB), and the set is
    // stored and decoded again at every start.
    qsizetype translationTexts = 100000;
    // Unpacked bytes of one translation set, checked on the size its header
    // declares before it is unpacked: the texts above take some megabytes
    // (3,000,000 one-letter texts unpacked to 54 MB).
    qsizetype translationBytes = 16 * 1024 * 1024;
    // Server message boxes open at once; the rest go to the events list
    // (2,000 "!information" lines opened some 1,180 boxes).
    int messageBoxes = 3;
    // Pop-up windows held at once: they rest at one spot, a newer over the
    // older, so more would only cost; the rest live on in the events list.
    int popupWindows = 3;
    // Bytes one connection keeps because of what its server sent, as its
    // ByteLedger counts them: clients with their waiting lists, supporters
    // with their filters and chats, canned responses and their word tables,
    // the texts of each own chat, live events, and the transcripts of its
    // chats (whose oldest lines give way before anything is refused). A
    // large desk's some thousands of visitors and canned responses of some
    // hundred characters hold some tens of MB; within the counts above a
    // server could fill gigabytes (20,000 clients of 64,000 characters kept
    // 2.65 GB, 1,000 chats with four texts of 65,000 characters 527 MB).
    qint64 storedBytes = qint64{48} * 1024 * 1024;
    // The canned set's index of words, in heap bytes, at most this many
    // times the heap of the texts it reads (the responses' text, category
    // and keyword fields), plus a floor for the fixed room of a small set.
    // It takes some tens of bytes a distinct word and some bytes a place
    // (measured: 200 responses of 60,000 characters of distinct words, 1.3
    // million words, 1.7 times their texts; 10,000 responses of a
    // 40,000-word vocabulary 0.8 times, 1,000 of them 1.1 times), so every
    // response within storedBytes is listed. Past it a response is kept and
    // found by reading its text.
    std::size_t cannedIndexShare = 2;
    std::size_t cannedIndexFloorBytes = std::size_t{1} * 1024 * 1024;
    // Live events of one kind from one connection (visitors waiting,
    // messages, invitations...): a large desk has some hundreds of visitors
    // waiting at once, and a supporter acts on far fewer. The names an event
    // keeps are within recordUnits, so a kind holds some tens of MB at most
    // (300 events with names of 500,000 characters kept 640-720 MB). Past it
    // the oldest of the kind gives way.
    int eventsPerKind = 500;
    // UTF-16 units of received lines one turn of the event loop dispatches
    // (about 1 MB), so that a large batch leaves the window answering
    // between its parts; a turn also ends after batchTurnMs.
    qsizetype batchTurnUnits = 512 * 1024;
    qint64 batchTurnMs = 20;
    // Bytes of received batches and file packets the GUI thread has not
    // taken yet: past it the next "get" waits and the connection is not read
    // until it takes one. The transport reads on a thread of its own, and a
    // server that sends faster than the window shows it, asked or not, would
    // otherwise fill memory (4,000 clients of 65,000 characters left 60 MB or
    // 101 MB, as far as the transport had got ahead; 40 unasked batches of
    // 10 MB, 204-295 MB).
    qsizetype receivedQueueBytes = 8 * 1024 * 1024;
    // Bytes of outside text a connection has waiting in the layout gate
    // (WaitingLines): past it the window takes no more of its batches until
    // the gate has handed enough back. Lines come faster than the gate
    // measures them, and 1,800 lines of 100,000 characters to one chat
    // held 283 MB more at the peak.
    qint64 waitingLineBytes = 8 * 1024 * 1024;
    // Of those, what one chat may have waiting before its further lines
    // that would wait for the gate's workers show in their plainest form
    // at once: some five of the longest lines the bounds let through.
    qint64 waitingChatBytes = 1024 * 1024;
};

// The limits in force.
const ProtocolLimits& protocolLimits();
// Replaces the limits in force and forgets which notices were shown.
void setProtocolLimits(const ProtocolLimits& limits);

// Reports that `connection` sent more than the console keeps: `what` names the
// refused kind in the log ("clients"), `shown` the same for the notice
// (translated), `limit` the limit passed. The first refusal of a kind from a
// connection logs and shows the notice; a flood logs one line in a thousand.
void limitExceeded(int connection, const char* what, const QString& shown, qint64 limit);

// Reports that `connection` sent more than the console keeps of a kind whose
// oldest items give way to newer ones; otherwise as limitExceeded.
void oldestGaveWay(int connection, const char* what, const QString& shown, qint64 limit);

// Reports that `connection` sent more of a kind than the console indexes,
// where nothing was lost: the items past the limit are kept and found by
// reading their text. Otherwise as limitExceeded.
void indexLimitPassed(int connection, const char* what, const QString& shown, qint64 limit);

// The UTF-16 units of a record's keys and values.
qsizetype recordUnits(const QMap<QString, QString>& record);

// The bytes stored records cost as ProtocolLimits::storedBytes counts them:
// two per UTF-16 unit the string has room for and, per string, what its
// header and its container's node take.
qint64 storedBytes(const QMap<QString, QString>& record);
qint64 storedBytes(const QList<QString>& texts);
qint64 storedBytes(const QSet<QString>& texts);
qint64 storedBytes(const QString& text);

}  // namespace KvoTovani
