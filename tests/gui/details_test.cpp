// The details pane: its row builders, the descriptions of a client, a
// supporter, an open chat and a past chat, its scroll position and its links.
#include "list_fixture.h"
#include "opener_stub.h"

#include "app/tovani_chat_hover.h"
#include "app/tovani_details.h"
#include "app/tovani_past_chats.h"
#include "app/tovani_phone.h"
#include "model/tovani_layout_gate.h"
#include "model/tovani_settings_records.h"

#include <QtCore/QUrlQuery>
#include <QtWidgets/QScrollBar>

namespace gui_test {
namespace {

using KvoTovani::Details;

// One input for both row builders with the two results expected. An empty `link` means no link;
// empty `html` and `plain` mean that the row is left out altogether.
struct RowCase {
    const char* name;
    const char* label;
    const char* value;
    const char* link;
    const char* html;
    const char* plain;
};

class DetailsRow : public ::testing::TestWithParam<RowCase> {};

// Runs the same label, value and link through row() and rowPlain(), so a rule that holds for one
// form and not for the other shows within a single case.
TEST_P(DetailsRow, BuildsTheHtmlAndThePlainRow)
{
    const RowCase& row = GetParam();
    const QString label = QString::fromUtf8(row.label);
    const QString value = QString::fromUtf8(row.value);
    const QString link = QString::fromUtf8(row.link);
    EXPECT_EQ(Details::row(label, value, link), QString::fromUtf8(row.html));
    EXPECT_EQ(Details::rowPlain(label, value, link), QString::fromUtf8(row.plain));
}

const RowCase rowCases[] = {
    {"Plain", "Name:", "Ann", "", "<tr><td><strong>Name:</strong>&nbsp;&nbsp;&nbsp;</td><td>Ann</td></tr>",
     "Name: Ann\n"},
    {"LabelWordsKeptTogether", "Current page:", "x", "",
     "<tr><td><strong>Current&nbsp;page:</strong>&nbsp;&nbsp;&nbsp;</td><td>x</td></tr>", "Current page: x\n"},
    {"EmptyValueLeftOut", "Name:", "", "https://x.example/", "", ""},
    {"EmptyLabelLeftOut", "", "Ann", "", "", ""},
    {"EscapedInHtmlOnly", "A<b>", "<i>&\"", "https://x.example/?a=1&b=\"2\"",
     "<tr><td><strong>A&lt;b&gt;</strong>&nbsp;&nbsp;&nbsp;</td><td><a "
     "href=\"https://x.example/?a=1&amp;b=&quot;2&quot;\">&lt;i&gt;&amp;&quot;</a></td></tr>",
     "A<b> <i>&\" [ https://x.example/?a=1&b=\"2\" ]\n"},
    {"LinkEqualToValueNotRepeated", "Page:", "https://p.example/", "https://p.example/",
     "<tr><td><strong>Page:</strong>&nbsp;&nbsp;&nbsp;</td><td><a "
     "href=\"https://p.example/\">https://p.example/</a></td></tr>",
     "Page: https://p.example/\n"},
    {"MailtoNotRepeated", "E-mail:", "a@b.example", "mailto:a@b.example",
     "<tr><td><strong>E-mail:</strong>&nbsp;&nbsp;&nbsp;</td><td><a "
     "href=\"mailto:a@b.example\">a@b.example</a></td></tr>",
     "E-mail: a@b.example\n"},
    {"PhoneLinked", "Tel:", "123", "phone:?number=123",
     "<tr><td><strong>Tel:</strong>&nbsp;&nbsp;&nbsp;</td><td><a href=\"phone:?number=123\">123</a></td></tr>",
     "Tel: 123 [ phone:?number=123 ]\n"},
    {"ScriptSchemeShownAsText", "Photo:", "javascript:alert(1)", "javascript:alert(1)",
     "<tr><td><strong>Photo:</strong>&nbsp;&nbsp;&nbsp;</td><td>javascript:alert(1)</td></tr>",
     "Photo: javascript:alert(1)\n"},
    {"FileSchemeShownAsText", "Page:", "home", "file:///etc/passwd",
     "<tr><td><strong>Page:</strong>&nbsp;&nbsp;&nbsp;</td><td>home</td></tr>", "Page: home [ file:///etc/passwd ]\n"},
    {"RelativeLinkShownAsText", "Page:", "home", "/index.html",
     "<tr><td><strong>Page:</strong>&nbsp;&nbsp;&nbsp;</td><td>home</td></tr>", "Page: home [ /index.html ]\n"},
};

// The case names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Rows, DetailsRow, ::testing::ValuesIn(rowCases),
                         [](const auto& rowInfo) { return std::string(rowInfo.param.name); });

// `client` tells ipRows() which kind of record `data` is, and with it the key that holds the
// internal address.
struct IpCase {
    const char* name;
    bool client;
    QMap<QString, QString> data;
    const char* plain;
};

class DetailsIp : public ::testing::TestWithParam<IpCase> {};

TEST_P(DetailsIp, ShowsTheAddressWithItsName)
{
    // The row builder is passed in as a function, so the same choice of rows can serve the HTML
    // and the plain form. The plain one keeps the expected texts short.
    EXPECT_EQ(Details::ipRows(GetParam().data, GetParam().client, Details::rowPlain), GetParam().plain);
}

// A client's internal address is read from "intip", a past chat's from "internal_ip"; cases
// holding both keys with different values prove that the right one is used. A host name is shown
// behind an address and never makes a row by itself.
const IpCase ipCases[] = {
    {"WithRdns",
     true,
     {{"ip", "192.0.2.1"}, {"rdns", "host.example"}, {"intip", "10.0.0.1"}, {"internal_ip", "10.9.9.9"}},
     "IP: 192.0.2.1 (host.example)\nInternal IP: 10.0.0.1\n"},
    {"WithoutRdns", true, {{"ip", "192.0.2.1"}, {"rdns", ""}}, "IP: 192.0.2.1\n"},
    {"RdnsWithoutAddress", true, {{"rdns", "host.example"}, {"intip", "10.0.0.1"}}, "Internal IP: 10.0.0.1\n"},
    {"PastChatReadsItsOwnKey",
     false,
     {{"ip", "192.0.2.1"}, {"intip", "10.0.0.1"}, {"internal_ip", "10.9.9.9"}},
     "IP: 192.0.2.1\nInternal IP: 10.9.9.9\n"},
};

INSTANTIATE_TEST_SUITE_P(Addresses, DetailsIp, ::testing::ValuesIn(ipCases),
                         [](const auto& ipInfo) { return std::string(ipInfo.param.name); });

// Past chats as the chat history caches them.
class PastChatsDouble : public KvoTovani::PastChats {
public:
    // Answers for connection 1 alone, so the past chat tests depend on the fixture's connection
    // having that number. On a miss `record` is left untouched.
    bool getChatMetaData(int connection, const QString& chat, Record* record) override
    {
        if (connection != 1 || !records.contains(chat))
            return false;
        *record = records.value(chat);
        return true;
    }
    // True means that the lines are at hand in `out`. On a miss it notes whether the caller gave a
    // receiver and a slot, but it never calls that slot, so a test that adds lines later has to
    // call rebuild() itself.
    bool getChatText(int connection, const QString& chat, QList<Record>* out, QObject* receiver,
                     const char* slot) override
    {
        if (connection == 1 && lines.contains(chat)) {
            *out = lines.value(chat);
            return true;
        }
        asked = receiver && slot;
        return false;
    }
    // Read by the pane when lines are missing: true brings the "Downloading" note, false leaves
    // the table alone.
    bool chatTextRunning(int, const QString&) const override { return running; }

    QMap<QString, Record> records;
    QMap<QString, QList<Record>> lines;
    bool running = true;
    bool asked = false;
};

// The pane follows the global selection. Tests pick an item with selectItem() and can read
// `m_last_content` at once; the lines of a past chat are measured first, so tests wait for
// `m_hover` before reading them.
class DetailsPane : public GuiTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, since addConnection() below builds on it.
        GuiTest::SetUp();
        seam = &addConnection();
        addSupporter(*seam, QStringLiteral("me"), QStringLiteral("Myself"), QStringLiteral("available"));
        addSupporter(*seam, QStringLiteral("bob"), QStringLiteral("Bob <b>"), QStringLiteral("busy"));
        addClient(*seam, QStringLiteral("x"), QStringLiteral("Visitor"), QStringLiteral("c1"), QStringLiteral("bob"));
        // The values are awkward on purpose: an address with "+", "&" and "=", a time of exactly
        // one day, and a referrer with a script scheme. Together with the tag in Bob's name they
        // exercise encoding, dates, links and escaping in one client.
        client()[QStringLiteral("email")] = QStringLiteral("a+b&cc=evil@x.example");
        client()[QStringLiteral("start-time")] = QStringLiteral("86400");
        client()[QStringLiteral("location")] = QStringLiteral("https://shop.example/cart");
        client()[QStringLiteral("referrer")] = QStringLiteral("javascript:alert(1)");
        // Set before anything is selected, so the pane has its source when the first past chat is
        // shown.
        pane.setPastChats(&past);
    }

    // Looks up client "x" anew on each call and hands back the map's slot, through which the tests
    // change single fields of the state.
    KvoTovani::CountedMap<QMap<QString, QString>>::Slot client() { return seam->state->clients[QStringLiteral("x")]; }

    void selectItem(KvoTovani::Select::Type type, const QString& id)
    {
        // `lister` stands in for the list widget that owns the selection;
        // DeselectingKeepsTheLastDescription clears it through the same widget.
        KvoTovani::select()->select(&lister, type, seam->id, id);
    }

    connections_test::SeamConnection* seam = nullptr;
    // Declared before `pane`, and so destroyed after it: the pane's pointer to it stays valid for
    // the pane's whole life.
    PastChatsDouble past;
    QWidget lister;
    Details pane;
};

TEST_F(DetailsPane, ClientDescriptionEscapesAndLinksOnlySafeTargets)
{
    const QString html = Details::clientHtml(seam->id, QStringLiteral("x"), true);
    EXPECT_TRUE(html.startsWith(QLatin1String("<table>")) && html.endsWith(QLatin1String("</table>")));
    // The address is one encoded piece: no second recipient, no header field.
    EXPECT_TRUE(html.contains(QLatin1String("href=\"mailto:a%2Bb%26cc%3Devil@x.example\""))) << html.toStdString();
    // 86400 seconds are one day after the epoch, hence midnight of 2 Jan 1970. The expected text
    // leaves no room for a time zone offset.
    EXPECT_TRUE(html.contains(QLatin1String("<td>2 Jan 1970 00:00:00</td>"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QLatin1String("<a href=\"https://shop.example/cart\">"))) << html.toStdString();
    // The refused target still appears, as the text of its cell and without an anchor.
    EXPECT_TRUE(html.contains(QLatin1String("<td>javascript:alert(1)</td>"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QLatin1String("Chatting&nbsp;with:"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QLatin1String("Bob &lt;b&gt;"))) << html.toStdString();
    // An unknown client, or a known one under another connection, gives an empty string and not an
    // empty table.
    EXPECT_TRUE(Details::clientHtml(seam->id, QStringLiteral("nobody"), true).isEmpty());
    EXPECT_TRUE(Details::clientHtml(seam->id + 1, QStringLiteral("x"), true).isEmpty());
}

TEST_F(DetailsPane, TimeThatIsNoNumberOrOutOfRangeLeavesItsRowOut)
{
    // Besides text that is no number, "12x" shows that a leading number does not suffice. The last
    // two are the limits of a signed 64-bit integer: they parse, but as seconds they lie outside
    // the dates that can be shown.
    for (const char* text : {"soon", "", "12x", "9223372036854775807", "-9223372036854775808"}) {
        client()[QStringLiteral("start-time")] = QString::fromLatin1(text);
        EXPECT_FALSE(Details::clientHtml(seam->id, QStringLiteral("x"), true).contains(QLatin1String("Time:"))) << text;
    }
    // Negative alone is no reason to drop the row: one day before the epoch is a valid date.
    client()[QStringLiteral("start-time")] = QStringLiteral("-86400");
    EXPECT_TRUE(
        Details::clientHtml(seam->id, QStringLiteral("x"), true).contains(QLatin1String("31 Dec 1969 00:00:00")));
}

TEST_F(DetailsPane, HiddenUrlsLeaveOutBothPages)
{
    auto* integration = new KvoTovani::IntegrationSettings(seam->state);
    integration->hideUrl = true;
    seam->state->m_integrationSettings = integration;
    const QString html = Details::clientHtml(seam->id, QStringLiteral("x"), true);
    EXPECT_FALSE(html.contains(QLatin1String("Current&nbsp;page:")));
    EXPECT_FALSE(html.contains(QLatin1String("Previous&nbsp;page:")));
    // This builder takes the client's fields instead of an id, so it has to apply the connection's
    // setting on its own. Plain labels keep their ordinary space, and "page:" therefore matches
    // both "Current page:" and "Previous page:".
    const QString table =
        Details::chatHistoryTable(seam->id, seam->state->clients.value(QStringLiteral("x")), Details::rowPlain);
    EXPECT_FALSE(table.contains(QLatin1String("page:")));
}

TEST_F(DetailsPane, OpenChatListsItsClientsThenItsSupporters)
{
    selectItem(KvoTovani::Select::Type::OpenChat, QStringLiteral("c1"));
    // A reference to the pane's own field, which changes with the next selection; the positions
    // are therefore taken and compared before that.
    const QString& html = pane.m_last_content;
    const qsizetype visitor = html.indexOf(QLatin1String("Visitor"));
    const qsizetype rule = html.indexOf(QLatin1String("<tr><td colspan=\"2\"><hr/></td></tr>"));
    // Searched from the end, because Bob is also named in the client's part as the one it chats
    // with. The first match would lie before the rule.
    const qsizetype bob = html.lastIndexOf(QLatin1String("Bob &lt;b&gt;"));
    EXPECT_TRUE(visitor > 0 && rule > visitor && bob > rule) << html.toStdString();
    // The descriptions are joined as rows of one table and do not bring tables of their own.
    EXPECT_EQ(html.count(QLatin1String("<table>")), 1);

    selectItem(KvoTovani::Select::Type::OpenChat, QStringLiteral("gone"));
    // A chat nobody is in still gets its table, only without rows.
    EXPECT_EQ(pane.m_last_content, "<table></table>");
}

TEST_F(DetailsPane, ScrollPositionStaysWhileTheContentIsUnchanged)
{
    // A small pane and 200 rows make the content far taller than the view, so that there is
    // something to scroll.
    pane.resize(200, 100);
    QString rows;
    for (int row = 0; row < 200; ++row)
        rows += Details::row(QStringLiteral("Row:"), QString::number(row), QString());
    const QString content = QStringLiteral("<table>") + rows + QStringLiteral("</table>");
    pane.setContent(content);
    pane.show();
    // The scroll range grows with the layout. Until the maximum passes 50, setValue(50) would be
    // clamped to a smaller value.
    ASSERT_TRUE(waitFor([&] { return pane.verticalScrollBar()->maximum() > 50; }));
    pane.verticalScrollBar()->setValue(50);
    pane.setContent(content);
    EXPECT_EQ(pane.verticalScrollBar()->value(), 50);
    // Here the content does change, and the position must be carried over to the new document.
    pane.setContent(content + QStringLiteral("<p>more</p>"));
    EXPECT_EQ(pane.verticalScrollBar()->value(), 50);
}

TEST_F(DetailsPane, PastChatShowsItsTableThenItsLines)
{
    // No lines are given yet, so the pane must ask for them and show the note about downloading
    // meanwhile.
    past.records[QStringLiteral("p1")] = {{"nick", "Old visitor"}, {"createdTime", "0"}, {"chat_deleted", "1"}};
    selectItem(KvoTovani::Select::Type::PastChat, QStringLiteral("p1"));
    EXPECT_TRUE(past.asked);
    EXPECT_TRUE(pane.m_last_content.contains(QLatin1String("Old visitor")));
    EXPECT_TRUE(pane.m_last_content.contains(QLatin1String("Chat&nbsp;content&nbsp;was&nbsp;deleted:")));
    EXPECT_TRUE(pane.m_last_content.endsWith(QLatin1String("<hr/><i>Downloading chat messages...</i>")))
        << pane.m_last_content.toStdString();

    // No download could start: the table alone, with no promise of lines.
    past.running = false;
    // The selection is the same, so rebuild() is what makes the pane ask `running` again.
    pane.rebuild();
    EXPECT_TRUE(pane.m_last_content.endsWith(QLatin1String("</table>"))) << pane.m_last_content.toStdString();

    // The text is HTML with a placeholder that is replaced by the line's own "sent" time: 0
    // becomes 1 Jan 1970 00:00:00.
    past.lines[QStringLiteral("p1")] = {{{"sent", "0"}, {"text", "<b>Hello</b> at <--!TIMESTAMP!-->"}},
                                        {{"sent", "60"}, {"text", "Bye"}}};
    pane.rebuild();
    // The lines show once they are measured.
    ASSERT_TRUE(waitFor([&] { return !pane.m_hover.isNull(); }));
    // Read as plain text, so finding "Hello" without its tags shows that the line was rendered and
    // not escaped.
    const QString text = pane.toPlainText();
    EXPECT_TRUE(text.contains(QLatin1String("Old visitor")));
    EXPECT_TRUE(text.contains(QLatin1String("Hello at 1 Jan 1970 00:00:00"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QLatin1String("Bye"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("Downloading")));

    ASSERT_FALSE(pane.m_hover.isNull());
    // As a child of the pane, the hover object is deleted with it at the latest.
    EXPECT_EQ(pane.m_hover->parent(), &pane);

    // Unchanged lines are not laid out again and keep their hover actions.
    const QString shown = pane.toHtml();
    // A QPointer turns null when its object is deleted. It serves twice: to compare the object
    // after the rebuild, and to see it gone at the end.
    const QPointer<KvoTovani::ChatHover> hover = pane.m_hover;
    pane.rebuild();
    EXPECT_EQ(pane.toHtml(), shown);
    EXPECT_EQ(pane.m_hover, hover);

    // There is no record under this id, so nothing is shown, not even an empty table.
    selectItem(KvoTovani::Select::Type::PastChat, QStringLiteral("uncached"));
    EXPECT_TRUE(pane.m_last_content.isEmpty());
    // The old hover object may be deleted through the event loop, so its end is checked after
    // settling.
    settle();
    EXPECT_TRUE(hover.isNull());
}

// A past chat's lines come as the server stored them: what shows is within
// the chat line bounds (a run past the bound is cut), bounded off the
// window's thread by the worker that measures it.
TEST_F(DetailsPane, APastChatsLinesShowWithinTheBounds)
{
    past.running = false;
    past.records[QStringLiteral("p1")] = {{"nick", "Old visitor"}, {"createdTime", "0"}};
    past.lines[QStringLiteral("p1")] = {{{"sent", "0"}, {"text", QString(5000, QLatin1Char('x'))}}};
    selectItem(KvoTovani::Select::Type::PastChat, QStringLiteral("p1"));
    ASSERT_TRUE(waitFor([&] { return !pane.m_hover.isNull(); }));
    const QString text = pane.toPlainText();
    // One run of 5000 letters goes in. At least 4000 must remain unbroken, and no run may exceed
    // the limit, which is read from chatLineLimits() so that the check follows a change of it.
    EXPECT_TRUE(text.contains(QString(4000, QLatin1Char('x'))));
    EXPECT_FALSE(text.contains(QString(KvoTovani::chatLineLimits().text.maxRun + 1, QLatin1Char('x'))));
}

// Makes `count` lines that start with their own number, so no two are alike, and whose "sent"
// times rise by one second from 0, the oldest first.
QList<PastChatsDouble::Record> pastLines(int count, const QString& text)
{
    QList<PastChatsDouble::Record> lines;
    for (int line = 0; line < count; ++line)
        lines.append({{"sent", QString::number(line)}, {"text", QString::number(line) + text}});
    return lines;
}

// Short lines that are tall: each counts what it costs, so the newest of
// them fill the pane's budget and the older ones give way to the notice.
TEST_F(DetailsPane, APastChatOfTallShortLinesShowsItsNewestWithinTheBudget)
{
    past.running = false;
    past.records[QStringLiteral("p1")] = {{"nick", "Old visitor"}, {"createdTime", "0"}};
    // Each line shows little more than its number and an "x", but 392 breaks at 48 pixels make it
    // very tall. A budget that counted visible characters would let far too many in.
    past.lines[QStringLiteral("p1")] =
        pastLines(500,
                  QStringLiteral("<a href=\"https://a.example/\" style=\"font-size:48px\">") +
                      QStringLiteral("<br>").repeated(392) + QStringLiteral("x</a>"));
    selectItem(KvoTovani::Select::Type::PastChat, QStringLiteral("p1"));
    ASSERT_TRUE(waitFor([&] { return !pane.m_hover.isNull(); }));
    // The notice proves that lines were left out, not just that the document came out small.
    EXPECT_TRUE(pane.toPlainText().contains(QLatin1String("Older lines of this chat are not shown here.")));
    // 500 lines of 392 breaks make 196000, a loose upper limit for the document.
    EXPECT_LT(pane.document()->blockCount(), 500 * 392);
}

// A past chat left: its lines not yet measured leave the gate, and the
// next past chat's lines do not wait behind them.
TEST_F(DetailsPane, APastChatLeftLeavesTheGate)
{
    past.running = false;
    past.records[QStringLiteral("p1")] = {{"nick", "Old visitor"}, {"createdTime", "0"}};
    past.records[QStringLiteral("p2")] = {{"nick", "Other visitor"}, {"createdTime", "0"}};
    // Eight nested tables around a thousand words are costly to measure, and a hundred such lines
    // keep the gate occupied while the test selects something else.
    past.lines[QStringLiteral("p1")] =
        pastLines(100,
                  QStringLiteral("<table><tr><td>").repeated(8) + QStringLiteral("word ").repeated(1000) +
                      QStringLiteral("</td></tr></table>").repeated(8));
    past.lines[QStringLiteral("p2")] = pastLines(1, QStringLiteral("Bye"));
    selectItem(KvoTovani::Select::Type::PastChat, QStringLiteral("p1"));
    // Checked without returning to the event loop, right after the selection. More than half of
    // the 100 lines must still be queued, or the checks that follow would prove nothing.
    EXPECT_GT(KvoTovani::layoutGate().waiting(), 50);
    selectItem(KvoTovani::Select::Type::Supporter, QStringLiteral("bob"));
    // Selecting another kind of item must withdraw the queued lines at once, not when their turn
    // comes.
    EXPECT_EQ(KvoTovani::layoutGate().waiting(), 0);
    selectItem(KvoTovani::Select::Type::PastChat, QStringLiteral("p1"));
    selectItem(KvoTovani::Select::Type::PastChat, QStringLiteral("p2"));
    // Going from one past chat straight to another drops the lines of p1, so the one line of p2 is
    // all that waits.
    EXPECT_EQ(KvoTovani::layoutGate().waiting(), 1);
    ASSERT_TRUE(waitFor([&] { return !pane.m_hover.isNull(); }));
    EXPECT_TRUE(pane.toPlainText().endsWith(QLatin1String("Bye")));
}

TEST_F(DetailsPane, DeselectingKeepsTheLastDescription)
{
    selectItem(KvoTovani::Select::Type::Supporter, QStringLiteral("bob"));
    // A copy, not a reference: compared with itself after the rebuild, the field would always
    // match.
    const QString shown = pane.m_last_content;
    EXPECT_TRUE(shown.contains(QLatin1String("busy"))) << shown.toStdString();
    KvoTovani::select()->noneSelected(&lister);
    // A rebuild without a selection must not clear the pane either.
    pane.rebuild();
    EXPECT_EQ(pane.m_last_content, shown);
}

TEST_F(DetailsPane, PhoneLinksGoToThePhoneCallerOthersToTheOpener)
{
    // This fixture has no opener of its own, so the stub is created here, before the first link is
    // followed.
    OpenerStub opener;
    // Followed first, so that by the time the web link has arrived and the window has settled, a
    // phone link handed to the opener by mistake would be in the list too.
    pane.setSource(KvoTovani::PhoneCaller::callUrl(QStringLiteral("+1 555 0100")));
    pane.setSource(QUrl(QStringLiteral("https://shop.example/cart")));
    ASSERT_TRUE(waitFor([&] { return !opener.opened().isEmpty(); }));
    settle();
    EXPECT_EQ(opener.opened(), QStringList({"https://shop.example/cart"}));
}

TEST(PhoneLink, CarriesItsNumberWhole)
{
    // The numbers hold characters that mean something in a URL: "+" and spaces, then "&", "=" and
    // "#", then a bare "%".
    for (const char* number : {"+1 555 0100", "12&number=34#5", "100%"}) {
        const QUrl link = KvoTovani::PhoneCaller::callUrl(QString::fromUtf8(number));
        EXPECT_TRUE(KvoTovani::PhoneCaller::isCallUrl(link));
        // Goes through the encoded form and back, as a link does when it is written into the
        // pane's HTML and followed from there.
        const QUrl reread = QUrl::fromEncoded(link.toEncoded());
        EXPECT_EQ(QUrlQuery(reread).queryItemValue(QStringLiteral("number"), QUrl::FullyDecoded),
                  QString::fromUtf8(number));
        // Unencoded, "12&number=34#5" would split into two "number" items and lose its end to the
        // fragment.
        EXPECT_EQ(QUrlQuery(reread).queryItems().size(), 1);
    }
    // A "number" in the query does not make a phone link; a web address with one is refused.
    EXPECT_FALSE(KvoTovani::PhoneCaller::isCallUrl(QUrl(QStringLiteral("https://x.example/?number=1"))));
}

}  // namespace
}  // namespace gui_test
