// The nine notification events over a connection on the seam: what each kind
// is, when it holds and what a click on its pop-up does; replacement by a
// newer equal event, hiding, ending when the window comes to the front or the
// chat is left; and the question box of a refused join.
#include "event_fixture.h"

#include "app/tovani_events.h"
#include "app/tovani_no_permission.h"

#include "support/qt_message_capture.h"

#include "model/tovani_limits.h"
#include "model/tovani_ui_hooks.h"

#include <QtCore/QScopeGuard>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>

#include <functional>

namespace gui_test {
namespace {

using connections_test::SeamConnection;
using KvoTovani::Event;

// These must stay above the table of kinds, which copies them into its expected lines while the
// file's globals are initialised in order. The table's ids also spell them out as #ch1 and #u2.
const QString chat = QStringLiteral("ch1");
const QString other = QStringLiteral("u2");

// Makes the second user known to the connection's model; some kinds hold only while that user is
// there.
void addOther(SeamConnection& seam)
{
    seam.state->users[other][QStringLiteral("nick")] = QStringLiteral("Other");
}

// The lines sent, without the status reports the registry sends on its own.
QStringList commands(const QStringList& sent)
{
    // A status report takes two entries, the command and its value, so both are skipped:
    // "!status", "x", "!join-chat", "ch1" leaves "!join-chat", "ch1".
    QStringList out;
    for (qsizetype index = 0; index < sent.size(); ++index) {
        if (sent[index] == QLatin1String("!status"))
            ++index;
        else
            out << sent[index];
    }
    return out;
}

// One row describes a kind for both parameterised tests below: how to make it, what it must
// report, how to start and end its occurrence, and what a click leads to.
struct Kind {
    const char* name;
    // The caller does not own the result: an event deletes itself when it ends, so the tests keep
    // it in a QPointer.
    std::function<Event*(int connection)> make;
    int level;
    // Whether the settings that hide notifications may hide this kind.
    bool allowHide;
    QString id;  // with CONNECTION for the connection id
    // What uniqueId reports about a newer equal event: true lets it replace the live one, false
    // drops it and keeps the first.
    bool cancel;
    // Makes the occurrence hold; `holds` false then breaks it again.
    std::function<void(SeamConnection&, bool holds)> prepare;
    // What the click gives: the lines sent, or the window's signal.
    QStringList sent;
    // Empty if the click emits neither of the window's two signals.
    QString signal;
};

void PrintTo(const Kind& kind, std::ostream* out)
{
    *out << kind.name;
}

// EventServerMessage has no row, because it holds without any model state and `prepare` could not
// break it; it has a test of its own below.
const Kind kinds[] = {
    {"ClientWaiting",
     [](int c) { return new KvoTovani::EventClientWaiting(c, QStringLiteral("c1")); },
     2,
     true,
     QStringLiteral("KvoTovani::EventClientWaiting#CONNECTION#c1"),
     true,
     [](SeamConnection& seam, bool holds) {
         // The client waits while its chat has no supporter in user_chats.
         seam.state->clients[QStringLiteral("c1")][QStringLiteral("chatsid")] = chat;
         addOther(seam);
         // Taken by another supporter, the client waits no more.
         if (!holds)
             seam.state->user_chats.addChat(other, chat);
     },
     {},
     QStringLiteral("selectClient")},
    {"StartChat",
     [](int c) { return new KvoTovani::EventStartChat(c, chat, other); },
     2,
     true,
     QStringLiteral("KvoTovani::EventStartChat#CONNECTION#ch1"),
     true,
     [](SeamConnection& seam, bool holds) {
         addOther(seam);
         // Membership in the own chats alone decides; the other user is known in both cases.
         if (holds)
             seam.state->mychats.insert(chat);
         else
             seam.state->mychats.remove(chat);
     },
     {},
     QStringLiteral("focusChat")},
    {"Invited",
     [](int c) { return new KvoTovani::EventInvited(c, chat, other); },
     2,
     false,
     QStringLiteral("KvoTovani::EventInvited#CONNECTION#ch1"),
     true,
     [](SeamConnection& seam, bool holds) {
         addOther(seam);
         // The inviting user is in the chat both times, so only the own membership ends the
         // invitation.
         seam.state->user_chats.addChat(other, chat);
         // Joined meanwhile: the invitation is over.
         if (!holds)
             seam.state->mychats.insert(chat);
     },
     {QStringLiteral("!join-chat"), chat},
     {}},
    {"TransferChat",
     [](int c) { return new KvoTovani::EventTransferChat(c, chat, other); },
     2,
     false,
     QStringLiteral("KvoTovani::EventTransferChat#CONNECTION#ch1"),
     true,
     [](SeamConnection& seam, bool holds) {
         addOther(seam);
         // The transfer is open while the other user is the chat's supporter and over once the own
         // id stands there.
         seam.state->chat_supporter[chat] = holds ? other : seam.state->my_id;
     },
     {QStringLiteral("!join-take-chat"), chat},
     {}},
    {"ChatMessage",
     [](int c) { return new KvoTovani::EventChatMessage(c, chat, QStringLiteral("<b>Hello</b> &amp; bye")); },
     1,
     true,
     QStringLiteral("KvoTovani::EventChatMessage#CONNECTION#ch1"),
     true,
     [](SeamConnection& seam, bool holds) {
         // The chat stays an own one in both cases, so it is the ignored mark alone that ends the
         // event.
         seam.state->mychats.insert(chat);
         if (!holds)
             seam.state->mychat_ignored.insert(chat);
     },
     {},
     QStringLiteral("focusChat")},
    {"AutoInactive",
     [](int c) { return new KvoTovani::EventAutoInactive(c); },
     0,
     true,
     QStringLiteral("KvoTovani::EventAutoInactive#CONNECTION"),
     false,
     [](SeamConnection&, bool holds) { KvoTovani::connections()->m_active = !holds; },
     {},
     {}},
    {"ProgramUpdate",
     [](int c) { return new KvoTovani::EventProgramUpdate(c, QStringLiteral("prog.zip"), QStringLiteral("2.1")); },
     0,
     false,
     QStringLiteral("KvoTovani::EventProgramUpdate"),
     false,
     [](SeamConnection& seam, bool holds) {
         // Connected in both cases, so that logged_in alone decides. The id of this kind carries
         // no connection, which makes the offers of two connections equal.
         seam.connection->setSeamConnected(true);
         seam.state->logged_in = holds;
     },
     {},
     {}},
    {"WouldLikeToJoin",
     [](int c) { return new KvoTovani::EventWouldLikeToJoin(c, chat, other); },
     2,
     false,
     QStringLiteral("KvoTovani::EventWouldLikeToJoin#CONNECTION#ch1#u2"),
     true,
     [](SeamConnection& seam, bool holds) {
         // The chat is an own one both times; what ends the event is that the asking user is gone
         // from the model.
         seam.state->mychats.insert(chat);
         if (holds)
             addOther(seam);
         else
             seam.state->users.remove(other);
     },
     {QStringLiteral("!invite-user-to-chat"), other, chat},
     {}},
};

class EventKinds : public EventTest, public ::testing::WithParamInterface<Kind> {};

TEST_P(EventKinds, RegistersPopsUpAndActsOnAClick)
{
    const Kind& kind = GetParam();
    SeamConnection& seam = addConnection();
    // Comes before the event is made, since an event whose occurrence does not hold when its turn
    // comes deletes itself.
    kind.prepare(seam, true);
    // A window in front would end some of the kinds before their pop-up could be clicked.
    windowToBack();
    QSignalSpy selected(window.get(), &KvoTovani::Gui::selectClient);
    QSignalSpy focused(window.get(), &KvoTovani::Gui::focusChat);
    test_support::QtMessageCapture messages;

    // Level, id and message can be asked right after construction, although the event registers
    // only later, from the event loop.
    QPointer<Event> event = kind.make(seam.id);
    EXPECT_EQ(event->level(), kind.level);
    EXPECT_EQ(event->allowHide(), kind.allowHide);
    QString id;
    // Starts as the opposite of the expected value, so a uniqueId that leaves it untouched fails.
    bool cancel = !kind.cancel;
    event->uniqueId(id, cancel);
    // The replacement works on a copy, as the row is const. For connection 3,
    // "KvoTovani::EventInvited#CONNECTION#ch1" becomes "KvoTovani::EventInvited#3#ch1".
    EXPECT_EQ(id, QString(kind.id).replace(QStringLiteral("CONNECTION"), QString::number(seam.id)));
    EXPECT_EQ(cancel, kind.cancel);
    EXPECT_TRUE(event->valid());
    EXPECT_FALSE(event->message().isEmpty());

    // Waits for both, the registration under the id and the pop-up, before the click.
    ASSERT_TRUE(waitFor([&] { return live(id) == event && popups().size() == 1; }));
    EXPECT_EQ(KvoTovani::events()->m_level_count.value(kind.level), 1);
    // Drops what the setup sent, so that the comparison below sees the click's lines only.
    seam.sent->clear();
    // Accepting stands for the click on the pop-up; closing it without one is reject().
    popups().first()->accept();
    ASSERT_TRUE(waitFor([&] { return !event && popups().isEmpty(); }));

    EXPECT_EQ(selected.count(), kind.signal == QLatin1String("selectClient") ? 1 : 0);
    if (kind.signal == QLatin1String("focusChat")) {
        ASSERT_EQ(focused.count(), 1);
        EXPECT_EQ(focused.first().at(1).toString(), chat);
    }
    EXPECT_EQ(commands(*seam.sent), kind.sent);
    // This click neither sends a line nor emits a signal. That it did start the download shows
    // only in the message of its failure.
    if (kind.name == QByteArrayLiteral("ProgramUpdate")) {
        EXPECT_TRUE(messages.contains(QStringLiteral("Program upgrade download failed")));
    }
    // The event gives its level back when it ends; a count left over would keep the sound and the
    // importance alive.
    EXPECT_EQ(KvoTovani::events()->m_level_count.value(kind.level), 0);
}

TEST_P(EventKinds, EndsWhenTheOccurrenceIsOver)
{
    const Kind& kind = GetParam();
    SeamConnection& seam = addConnection();
    kind.prepare(seam, true);
    windowToBack();
    QPointer<Event> event = kind.make(seam.id);
    // A level of 0 or more on the event marks it as registered. Breaking the occurrence any
    // earlier would test the late case at the end instead.
    ASSERT_TRUE(waitFor([&] { return event && event->m_level >= 0; }));

    kind.prepare(seam, false);
    EXPECT_FALSE(event->valid());
    // valid() already answers from the changed model, but the live event looks again only when it
    // is told of a change.
    KvoTovani::connections()->m_changed.emitSignal();
    EXPECT_TRUE(waitFor([&] { return !event && popups().isEmpty(); }));

    // Made while it does not hold, it never shows.
    QPointer<Event> late = kind.make(seam.id);
    // The occurrence is still broken from above, so the event goes on its first turn.
    EXPECT_TRUE(waitFor([&] { return !late; }));
    EXPECT_EQ(KvoTovani::events()->maxLevel(), 0);
}

INSTANTIATE_TEST_SUITE_P(Nine, EventKinds, ::testing::ValuesIn(kinds),
                         [](const auto& each) { return std::string(each.param.name); });

TEST_F(EventTest, ServerMessageHoldsWithoutModelAndIsDeletedOnTheServerWhenClosed)
{
    SeamConnection& seam = addConnection();
    // No model state is prepared, as the message itself is the occurrence.
    QPointer<Event> event =
        new KvoTovani::EventServerMessage(seam.id, QStringLiteral("m1"), QStringLiteral("<b>Hi</b>"), QString());
    EXPECT_EQ(event->level(), 1);
    EXPECT_FALSE(event->allowHide());
    EXPECT_TRUE(event->popupMessage().isEmpty());
    ASSERT_TRUE(waitFor([&] { return popups().size() == 1; }));
    // Text from a server goes in as it is, as plain text.
    bool shown = false;
    // The format is checked along with the text because text() returns the same string either way;
    // with automatic detection Qt would show it in bold.
    for (const QLabel* label : popups().first()->findChildren<QLabel*>())
        shown = shown || (label->text() == QStringLiteral("<b>Hi</b>") && label->textFormat() == Qt::PlainText);
    EXPECT_TRUE(shown);
    seam.sent->clear();
    // Closing counts as having read the message, so it is deleted on the server. A message that
    // merely gives way to newer ones is not, as a later test shows.
    popups().first()->reject();
    ASSERT_TRUE(waitFor([&] { return !event; }));
    EXPECT_EQ(commands(*seam.sent), (QStringList{QStringLiteral("!delete-message"), QStringLiteral("m1")}));
}

TEST_F(EventTest, ChatLineShowsAsPlainTextAndTheNewestOfTwoWins)
{
    SeamConnection& seam = addConnection();
    seam.state->mychats.insert(chat);
    windowToBack();
    QPointer<Event> first = new KvoTovani::EventChatMessage(seam.id, chat, QStringLiteral("<i>one</i>"));
    // Made before the event loop runs, so both equal events are waiting for their turn at once.
    QPointer<Event> second = new KvoTovani::EventChatMessage(seam.id, chat, QStringLiteral("<i>two</i> &lt;3"));
    const QString id = QStringLiteral("KvoTovani::EventChatMessage#%1#ch1").arg(seam.id);
    ASSERT_TRUE(waitFor([&] { return !first && live(id) == second && popups().size() == 1; }));
    // Tags go first and entities are decoded after: "<i>two</i> &lt;3" becomes "two &lt;3" and
    // then "two <3". The other way round, the decoded "<3" could be taken for the start of a tag.
    EXPECT_EQ(second->message(), QStringLiteral("two <3"));
    // The replaced event has given back its count; two here would mean a level that never returns
    // to zero.
    EXPECT_EQ(KvoTovani::events()->m_level_count.value(1), 1);
}

TEST_F(EventTest, SecondAutoInactiveIsDroppedAndTheFirstKeepsItsPopup)
{
    SeamConnection& seam = addConnection();
    // Being inactive is what makes this kind hold; the fixture's TearDown sets the flag back.
    KvoTovani::connections()->m_active = false;
    QPointer<Event> first = new KvoTovani::EventAutoInactive(seam.id);
    ASSERT_TRUE(waitFor([&] { return popups().size() == 1; }));
    QPointer<Event> second = new KvoTovani::EventAutoInactive(seam.id);
    ASSERT_TRUE(waitFor([&] { return !second; }));
    // This kind reports cancel as false, so the order of arrival is kept, the reverse of the chat
    // lines above.
    EXPECT_TRUE(first);
    EXPECT_EQ(popups().size(), 1);
    EXPECT_EQ(KvoTovani::events()->m_level_count.value(0), 1);
}

TEST_F(EventTest, HiddenByTheSettingOnlyWhereAllowedAndEndsWhenTheWindowComesToTheFront)
{
    SeamConnection& seam = addConnection();
    addOther(seam);
    seam.state->clients[QStringLiteral("c1")][QStringLiteral("chatsid")] = chat;
    // The invitation is to a second chat on purpose: with the other user in the client's chat, the
    // client would count as taken and its event would end.
    seam.state->user_chats.addChat(other, QStringLiteral("ch2"));
    windowToBack();
    KvoTovani::events()->hideNotifications = true;
    QPointer<Event> waiting = new KvoTovani::EventClientWaiting(seam.id, QStringLiteral("c1"));
    QPointer<Event> invited = new KvoTovani::EventInvited(seam.id, QStringLiteral("ch2"), other);
    // The one pop-up left belongs to the invitation, which the setting may not hide.
    ASSERT_TRUE(waitFor([&] { return waiting && waiting->m_hidden && popups().size() == 1; }));
    EXPECT_FALSE(invited->m_hidden);
    EXPECT_EQ(KvoTovani::events()->m_hidden_count, 1);
    // A hidden event still counts at its level, so the program can point to it without a pop-up.
    EXPECT_TRUE(KvoTovani::events()->anyImportantHidden());

    // Coming to the front ends the waiting client's event, yet leaves the invitation, which still
    // needs an answer.
    window->showGui();
    ASSERT_TRUE(waitFor([&] { return !waiting; }));
    EXPECT_TRUE(invited);
    EXPECT_EQ(KvoTovani::events()->m_hidden_count, 0);
}

TEST_F(EventTest, HiddenAfterTheTimeoutItKeepsItsPopupAliveAndItsCount)
{
    SeamConnection& seam = addConnection();
    seam.state->clients[QStringLiteral("c1")][QStringLiteral("chatsid")] = chat;
    windowToBack();
    KvoTovani::events()->hideNotificationsTimeout = true;
    // With zero seconds the pop-up is hidden as soon as its timeout gets a turn, so the test need
    // not wait.
    KvoTovani::events()->hideNotificationsAfterSeconds = 0;
    QPointer<Event> waiting = new KvoTovani::EventClientWaiting(seam.id, QStringLiteral("c1"));
    ASSERT_TRUE(waitFor([&] { return waiting && waiting->m_hidden; }));
    QPointer<QtUtils::Notification> popup;
    // popups() lists visible ones only, so the hidden pop-up has to be looked up among all
    // top-level widgets.
    for (QWidget* each : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<QtUtils::Notification*>(each))
            popup = found;
    }
    ASSERT_TRUE(waitFor([&] { return popup && !popup->isVisible(); }));
    // Hiding takes away the window on the screen, not the event, so the level count stays at 1.
    EXPECT_EQ(KvoTovani::events()->m_level_count.value(2), 1);
    EXPECT_TRUE(KvoTovani::events()->anyImportantHidden());

    window->showGui();
    // The kept pop-up must go together with its event, or it would stay behind as an invisible
    // window.
    EXPECT_TRUE(waitFor([&] { return !waiting && !popup; }));
}

TEST_F(EventTest, HiddenEventWithoutAWindowStaysUntilItsOccurrenceEnds)
{
    SeamConnection& seam = addConnection();
    seam.state->clients[QStringLiteral("c1")][QStringLiteral("chatsid")] = chat;
    // Without a window nothing can come to the front, so only the model can end the hidden event.
    KvoTovani::setEventWindow(nullptr);
    KvoTovani::events()->hideNotifications = true;
    QPointer<Event> waiting = new KvoTovani::EventClientWaiting(seam.id, QStringLiteral("c1"));
    ASSERT_TRUE(waitFor([&] { return waiting && waiting->m_hidden; }));
    // The client still waits, so this notice of a change must leave the event alone.
    KvoTovani::connections()->m_changed.emitSignal();
    settle();
    EXPECT_TRUE(waiting);
    // Now the occurrence itself is over, and the same notice ends the event.
    seam.state->clients.remove(QStringLiteral("c1"));
    KvoTovani::connections()->m_changed.emitSignal();
    EXPECT_TRUE(waitFor([&] { return !waiting; }));
}

TEST_F(EventTest, ChatLeftEndsItsPopupWithoutAModelChange)
{
    SeamConnection& seam = addConnection();
    seam.state->mychats.insert(chat);
    windowToBack();
    QPointer<Event> event = new KvoTovani::EventChatMessage(seam.id, chat, QStringLiteral("hi"));
    ASSERT_TRUE(waitFor([&] { return popups().size() == 1; }));
    // The model is changed without emitting m_changed, so that only the chatLeft signal below can
    // end the event.
    seam.state->mychats.remove(chat);
    emit KvoTovani::connections()->chatLeft(seam.id, chat);
    EXPECT_TRUE(waitFor([&] { return !event && popups().isEmpty(); }));
}

TEST_F(EventTest, AnEventNeverRegisteredLeavesTheCountsAlone)
{
    SeamConnection& seam = addConnection();
    seam.state->mychats.insert(chat);
    windowToBack();
    QPointer<Event> live = new KvoTovani::EventChatMessage(seam.id, chat, QStringLiteral("hi"));
    // The first event must be registered before the second is made, or there would be nothing that
    // the second could wrongly unregister.
    ASSERT_TRUE(waitFor([&] { return live && live->m_level == 1; }));
    // An equal event destroyed before its turn must not unregister the live one.
    delete new KvoTovani::EventChatMessage(seam.id, chat, QStringLiteral("again"));
    settle();
    // Qualified because the local variable `live` hides the fixture's function of that name.
    EXPECT_EQ(EventTest::live(QStringLiteral("KvoTovani::EventChatMessage#%1#ch1").arg(seam.id)), live);
    EXPECT_EQ(KvoTovani::events()->m_level_count.value(1), 1);
}

// Pop-ups rest at one spot, so a flood of waiting clients holds only the
// newest few windows; every event still counts, and closing the held ones
// brings back the next newest.
TEST_F(EventTest, AFloodHoldsOnlyTheNewestPopupsAndEveryEventCounts)
{
    SeamConnection& seam = addConnection();
    windowToBack();
    constexpr int count = 1000;
    // Every event of the flood stays live (the bound on each kind has its
    // own test).
    KvoTovani::ProtocolLimits limits;
    // Raised to the size of the flood, since otherwise the oldest events would give way and the
    // count of 1000 could not be reached.
    limits.eventsPerKind = count;
    KvoTovani::setProtocolLimits(limits);
    // The limits are global to the process; the guard puts the defaults back even when a failed
    // ASSERT returns early.
    const auto restore = qScopeGuard([] { KvoTovani::setProtocolLimits({}); });
    QList<QPointer<Event>> flood;
    for (int index = 0; index < count; ++index) {
        const QString client = QStringLiteral("c%1").arg(index);
        // Each client gets a chat of its own without a supporter, so every one of them counts as
        // waiting.
        seam.state->clients[client][QStringLiteral("chatsid")] = QStringLiteral("ch%1").arg(index);
        seam.state->clients[client][QStringLiteral("nick")] = QStringLiteral("Visitor %1").arg(index);
        flood << new KvoTovani::EventClientWaiting(seam.id, client);
    }
    // Unlike popups(), this also takes in hidden windows, because the bound is on the windows that
    // exist.
    const auto windows = [] {
        QList<QtUtils::Notification*> out;
        for (QWidget* each : QApplication::topLevelWidgets()) {
            if (auto* popup = qobject_cast<QtUtils::Notification*>(each))
                out << popup;
        }
        return out;
    };
    // Sorted, as topLevelWidgets() promises no order; the expected texts are sorted the same way.
    const auto titles = [&] {
        QStringList out;
        for (const QtUtils::Notification* popup : windows())
            out << popup->windowTitle();
        out.sort();
        return out;
    };
    // The messages of the events from `first` to `last`, both included. A pop-up's title is its
    // event's message, which makes the two lists comparable.
    const auto messages = [&](int first, int last) {
        QStringList out;
        for (int index = first; index <= last; ++index)
            out << flood.at(index)->message();
        out.sort();
        return out;
    };
    ASSERT_TRUE(waitFor([&] { return KvoTovani::events()->m_level_count.value(2) == count && !windows().isEmpty(); }));
    settle();
    EXPECT_EQ(windows().size(), KvoTovani::max_popup_windows);
    // If the bound were 4, the windows would be those of events 996 to 999.
    EXPECT_EQ(titles(), messages(count - KvoTovani::max_popup_windows, count - 1));

    // The list is complete before the first reject, so pop-ups that close or appear meanwhile
    // don't disturb the loop.
    for (QtUtils::Notification* popup : windows())
        popup->reject();
    ASSERT_TRUE(waitFor([&] {
        // The next newest take the free places: with a bound of 4, events 992 to 995.
        return titles() == messages(count - 2 * KvoTovani::max_popup_windows, count - KvoTovani::max_popup_windows - 1);
    }));
    // Only the closed events leave the count; those without a window are still in it.
    EXPECT_EQ(KvoTovani::events()->m_level_count.value(2), count - KvoTovani::max_popup_windows);
}

// Records the notices of limits reached.
class LimitNotices : public KvoTovani::UiHooks {
public:
    // Installs itself for its own lifetime. The destructor sets null instead of an earlier hook,
    // so two of these must not overlap.
    LimitNotices() { KvoTovani::installUiHooks(this); }
    ~LimitNotices() override { KvoTovani::installUiHooks(nullptr); }
    void limitReached(int connection, const QString& text) override
    {
        // The connection's id comes first, so a test can tell whose limit was reached.
        notices << QStringLiteral("%1: %2").arg(connection).arg(text);
    }
    QStringList notices;
};

TEST_F(EventTest, PastTheBoundOfAKindTheOldestOfItsConnectionGiveWayWithOneNotice)
{
    SeamConnection& seam = addConnection();
    SeamConnection& second = addConnection();
    windowToBack();
    KvoTovani::ProtocolLimits limits;
    // Five messages against a bound of three: m0 and m1 have to go, m2 to m4 stay.
    limits.eventsPerKind = 3;
    KvoTovani::setProtocolLimits(limits);
    const auto restore = qScopeGuard([] { KvoTovani::setProtocolLimits({}); });
    // Declared before any event is made, so that the first notice is not missed.
    LimitNotices hooks;
    const char* const messageKind = "KvoTovani::EventServerMessage";
    QList<QPointer<Event>> messages;
    for (int index = 0; index < 5; ++index)
        messages << new KvoTovani::EventServerMessage(seam.id, QStringLiteral("m%1").arg(index), QStringLiteral("Hi"),
                                                      QString());
    // Another kind and another connection have bounds of their own.
    addOther(seam);
    // With the user added above, this makes the request to join hold; otherwise the event would
    // end for a reason that has nothing to do with the bound.
    seam.state->mychats.insert(chat);
    QPointer<Event> otherKind = new KvoTovani::EventWouldLikeToJoin(seam.id, chat, other);
    // Uses the id m0 again, which is no clash because the connection is part of what the bound is
    // counted for.
    QPointer<Event> otherConnection =
        new KvoTovani::EventServerMessage(second.id, QStringLiteral("m0"), QStringLiteral("Hi"), QString());
    ASSERT_TRUE(waitFor([&] { return !messages.at(0) && !messages.at(1); }));
    settle();
    EXPECT_EQ(KvoTovani::events()->liveCount(seam.id, messageKind), 3);
    for (int index = 2; index < 5; ++index)
        EXPECT_TRUE(messages.at(index)) << index;
    EXPECT_TRUE(otherConnection);
    EXPECT_EQ(KvoTovani::events()->liveCount(second.id, messageKind), 1);
    // Two events gave way, but the user is told once.
    EXPECT_EQ(hooks.notices.size(), 1) << hooks.notices.join(" | ").toStdString();
    EXPECT_TRUE(hooks.notices.value(0).startsWith(QStringLiteral("%1: ").arg(seam.id)));
    EXPECT_TRUE(hooks.notices.value(0).contains(QStringLiteral("gave way")));
    EXPECT_TRUE(otherKind);
    EXPECT_EQ(KvoTovani::events()->liveCount(seam.id, "KvoTovani::EventWouldLikeToJoin"), 1);
    // The server keeps the messages that gave way, unread.
    EXPECT_TRUE(seam.sent->filter(QStringLiteral("!delete-message")).isEmpty()) << seam.sent->join(" ").toStdString();
    // The counts follow the events that end.
    delete messages.at(4).data();
    // The bound counts live events, so one that is deleted from outside must lower the count as
    // well.
    settle();
    EXPECT_EQ(KvoTovani::events()->liveCount(seam.id, messageKind), 2);
}

// What live events keep counts in their connection's budget: past it a new
// one is refused with one notice, and what an event kept leaves with it.
TEST_F(EventTest, PastTheConnectionsBudgetANewEventIsRefusedWithOneNotice)
{
    SeamConnection& seam = addConnection();
    windowToBack();
    const QString text(20000, QLatin1Char('m'));
    KvoTovani::ProtocolLimits limits;
    // Leaves room for exactly five of the texts on top of what the connection already holds.
    limits.storedBytes = seam.state->m_ledger->held() + 5 * KvoTovani::storedBytes(text);
    KvoTovani::setProtocolLimits(limits);
    const auto restore = qScopeGuard([] { KvoTovani::setProtocolLimits({}); });
    LimitNotices hooks;
    QList<QPointer<Event>> messages;
    for (int index = 0; index < 8; ++index)
        messages << new KvoTovani::EventServerMessage(seam.id, QStringLiteral("m%1").arg(index), text, QString());
    // Registration follows the order of making, so once the last one is gone the earlier ones have
    // had their turn.
    ASSERT_TRUE(waitFor([&] { return !messages.at(7); }));
    settle();
    const qsizetype live = KvoTovani::events()->liveCount(seam.id, "KvoTovani::EventServerMessage");
    EXPECT_GE(live, 1);
    // Five texts alone would just fit, but an event keeps more than its text, so fewer than five
    // events do. The exact number is left open.
    EXPECT_LT(live, 5);
    // The budget turns away the newcomer and keeps the oldest, unlike the bound on a kind, where
    // the oldest gives way.
    EXPECT_TRUE(messages.at(0));
    EXPECT_LE(seam.state->m_ledger->held(), limits.storedBytes);
    EXPECT_EQ(hooks.notices.size(), 1) << hooks.notices.join(" | ").toStdString();

    const qint64 held = seam.state->m_ledger->held();
    delete messages.at(0).data();
    // The release happens in the destructor, so no turn of the event loop is needed before
    // comparing.
    EXPECT_LT(seam.state->m_ledger->held(), held);
}

class NoPermission : public EventTest {
protected:
    // Returns null when no box exists, visible or not, so the tests also use it to wait for the
    // box to be deleted.
    KvoTovani::ChatNoPermission* box()
    {
        for (QWidget* each : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<KvoTovani::ChatNoPermission*>(each))
                return found;
        }
        return nullptr;
    }
};

TEST_F(NoPermission, YesAsksForPermission)
{
    SeamConnection& seam = addConnection();
    seam.state->clients[QStringLiteral("c1")][QStringLiteral("chatsid")] = chat;
    // Markup in the nick, which comes from outside the program, must not take effect in the box.
    seam.state->clients[QStringLiteral("c1")][QStringLiteral("nick")] = QStringLiteral("<b>Eve</b>");
    seam.connection->setSeamConnected(true);
    KvoTovani::EventDialog::chatNoPermission(seam.id, chat);
    ASSERT_TRUE(waitFor([&] { return box() && box()->isVisible(); }));
    // The box itself uses rich text, so the nick has to be escaped before it is put in; the raw
    // tag must not appear in the text.
    EXPECT_EQ(box()->textFormat(), Qt::RichText);
    EXPECT_FALSE(box()->text().contains(QStringLiteral("<b>Eve")));
    // Leaves only what the answer sends for the comparison.
    seam.sent->clear();
    box()->button(QMessageBox::Yes)->click();
    ASSERT_TRUE(waitFor([&] { return !box(); }));
    EXPECT_EQ(commands(*seam.sent), (QStringList{QStringLiteral("!ask-for-join-permission"), chat}));
}

TEST_F(NoPermission, ClosesByItselfWhenTheChatBecomesOwnOrTheConnectionLogsOut)
{
    for (bool own : {true, false}) {
        SCOPED_TRACE(own ? "own" : "logged out");
        // A fresh connection for each turn, because the first turn leaves the chat among the own
        // ones and the box would close for that reason.
        SeamConnection& seam = addConnection();
        seam.connection->setSeamConnected(true);
        KvoTovani::EventDialog::chatNoPermission(seam.id, chat);
        ASSERT_TRUE(waitFor([&] { return box() && box()->isVisible(); }));
        settle();
        // The box must outlast a settled event loop while nothing has changed, otherwise its going
        // away below would prove nothing.
        ASSERT_TRUE(box());
        if (own)
            seam.state->mychats.insert(chat);
        else
            seam.state->logged_in = false;
        seam.sent->clear();
        // The box checks its reason again on this signal, just as the events do.
        KvoTovani::connections()->m_changed.emitSignal();
        ASSERT_TRUE(waitFor([&] { return !box(); }));
        // Closing by itself is not an answer, so no permission is asked for.
        EXPECT_TRUE(commands(*seam.sent).isEmpty());
    }
}

}  // namespace
}  // namespace gui_test
