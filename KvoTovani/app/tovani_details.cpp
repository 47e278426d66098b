/*
 * Turns the selected item into HTML and puts it into the text widget, doing so again whenever the
 * models, the selection or the language change. rebuild() picks the builder by the kind of
 * selection; the finished HTML goes through setContent(), except for a past chat whose lines are
 * ready. Such a chat passes through showPastChat() several times: its text is fetched, measured()
 * sends the lines to the layout gate, and the last result calls rebuild() again. showMoreLines()
 * then appends the lines in slices. m_last_content ties the paths together, since a rebuild that
 * yields the same content leaves the document alone.
 */
#include "app/tovani_details.h"

#include "app/tovani_chat_hover.h"
#include "app/tovani_chat_line.h"
#include "app/tovani_past_chats.h"
#include "app/tovani_phone.h"
#include "app/tovani_select.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_connections.h"
#include "model/tovani_document_budget.h"
#include "model/tovani_layout_gate.h"

#include "core/qtutils_text_bounds.h"
#include "core/qtutils_translations.h"
#include "core/qtutils_vdb_optin.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QTimer>
#include <QtGui/QFontMetricsF>
#include <QtGui/QTextBlockFormat>
#include <QtGui/QTextCharFormat>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QScrollBar>

#include <vector>

namespace KvoTovani {

namespace {

QString value(const Details::Record& data, const char* key)
{
    // A missing key reads as an empty string, the same as an empty field, and the row builders
    // leave out rows with an empty value. The builders can therefore ask for fields that a record
    // may lack.
    return data.value(QLatin1String(key));
}

// A mailto URI whose address is one percent-encoded piece, so that nothing
// in it can add a header field or a second recipient.
QString mailto(const QString& address)
{
    if (address.isEmpty())
        return {};
    // Everything but unreserved characters and the @ is encoded: a question mark becomes %3F and a
    // comma %2C.
    return QStringLiteral("mailto:") + QString::fromLatin1(QUrl::toPercentEncoding(address, "@"));
}

// Links from servers and visitors go to the desktop only for these schemes;
// any other target is shown as plain text.
bool linkable(const QString& link)
{
    // A text without a scheme, such as "page.html", yields an empty scheme here and so stays plain
    // text.
    const QString scheme = QUrl(link).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto") ||
        scheme == QLatin1String("phone");
}

}  // namespace

Details::Details(QWidget* parent) : QtUtils::TextWidget(parent)
{
    setObjectName(QStringLiteral("KvoTovani::Details"));
    // A past chat's lines are measured at this width and no narrower.
    setMinimumWidth(int(chatLineWidths(font()).narrowest) + 2 * frameWidth() + 40);
    m_linesTurn.setSingleShot(true);
    m_linesTurn.setInterval(0);
    connect(&m_linesTurn, &QTimer::timeout, this, &Details::showMoreLines);
    connect(&connections()->m_changed, &QtUtils::ThrottledSignal::signal, this, &Details::rebuild);
    connect(select(), &Select::changed, this, &Details::rebuild);
    // The first fill waits for the event loop, so a setPastChats() call made in the same turn as
    // the construction still comes before it.
    QTimer::singleShot(0, this, &Details::rebuild);
    PhoneCaller::watchSelection(this);
    QtUtils::TrEngineTranslator::translateUi(this, true);
}

QString Details::row(const QString& label, const QString& value, const QString& link)
{
    if (label.isEmpty() || value.isEmpty())
        return {};
    // Only the shown text is bounded; a link keeps its whole address.
    const QString shown = QtUtils::shownText(value).toHtmlEscaped();
    const QString cell = !link.isEmpty() && linkable(link)
        ? QStringLiteral("<a href=\"%1\">%2</a>").arg(link.toHtmlEscaped(), shown)
        : shown;
    // The label is escaped before its spaces become &nbsp;, since the other order would escape the
    // entities too and show them as text. Both values go in through one arg() call, which does not
    // search inserted text for markers; with chained calls a "%2" inside a custom field's title
    // would be taken for the place of the cell.
    return QStringLiteral("<tr><td><strong>%1</strong>&nbsp;&nbsp;&nbsp;</td><td>%2</td></tr>")
        .arg(QtUtils::shownText(label).toHtmlEscaped().replace(QLatin1Char(' '), QStringLiteral("&nbsp;")), cell);
}

// The plain text counterpart of row(): label and value go out unescaped and at full length, as
// "Label: value" and a line end. A link follows in brackets only if it tells more than the value
// does, so a page address is not written twice and a mailto link is left out.
QString Details::rowPlain(const QString& label, const QString& value, const QString& link)
{
    if (label.isEmpty() || value.isEmpty())
        return {};
    QString text = label + QLatin1Char(' ') + value;
    if (!link.isEmpty() && link != value && QUrl::fromEncoded(link.toUtf8()).scheme() != QLatin1String("mailto"))
        text += QStringLiteral(" [ ") + link + QStringLiteral(" ]");
    return text + QLatin1Char('\n');
}

QString Details::locationRows(const Record& data, Formatter formatter)
{
    return formatter(tr("Location:"), ConnectionState::locationString(data), QString());
}

QString Details::ipRows(const Record& data, bool client, Formatter formatter)
{
    QString address = value(data, "ip");
    const QString rdns = value(data, "rdns");
    // With both known the row reads "ip (rdns)". A name without an address shows nothing, as the
    // address stays empty and the formatter drops the row.
    if (!address.isEmpty() && !rdns.isEmpty())
        address = QStringLiteral("%1 (%2)").arg(address, rdns);
    // Live client records and past chat records keep the internal address under different keys,
    // which is what the client flag chooses between.
    return formatter(tr("IP:"), address, QString()) +
        formatter(tr("Internal IP:"), value(data, client ? "intip" : "internal_ip"), QString());
}

QString Details::customFields(const Record& data, Formatter formatter)
{
    QString out;
    const auto fields = Connections::parseCustomFields(value(data, "custom_fields"));
    for (const Connections::custom_field& field : fields) {
        if (field.title.isEmpty() || field.value.isEmpty())
            continue;
        const QString label = field.title + QLatin1Char(':');
        QString link;
        // A phone field becomes a link only while calls can be made; otherwise it stays plain
        // text. The URL is passed on encoded because rowPlain() parses its link as an encoded one.
        if (field.type == QLatin1String("phone") && phoneCaller()->canCall())
            link = QString::fromUtf8(PhoneCaller::callUrl(field.value).toEncoded());
        else if (field.type == QLatin1String("link"))
            link = field.value;
        out += formatter(label, field.value, link);
    }
    return out;
}

QString Details::timeText(const QString& seconds)
{
    bool number = false;
    // An empty or non-numeric text clears the flag and gives no time, whereas "0" is a valid
    // number and gives the start of 1970 in local time.
    const qint64 value = seconds.toLongLong(&number);
    if (!number)
        return {};
    const QDateTime time = QDateTime::fromSecsSinceEpoch(value);
    return time.isValid() ? QLocale().toString(time, QLocale::ShortFormat) : QString();
}

// With table false the bare rows come back without the enclosing table tags, so that rebuild() can
// put several members of an open chat into one table.
QString Details::clientHtml(int connection, const QString& client, bool table)
{
    const ConnectionState* state = connections()->connection_state(connection);
    if (!state || !state->clients.contains(client))
        return {};
    const Record data = state->clients.value(client);
    QString html = table ? QStringLiteral("<table>") : QString();
    html += row(tr("Name:"), state->clientName(client, 0), QString());
    html += row(tr("E-mail:"), value(data, "email"), mailto(value(data, "email")));
    html += row(tr("Time:"), timeText(value(data, "start-time")), QString());
    html += customFields(data, row);
    html += row(tr("Chatting with:"), state->usersShortList(value(data, "chatsid")), QString());
    html += row(tr("Waiting for:"), state->waiting_for.value(client).join(QStringLiteral(", ")), QString());
    // Both page rows depend on the connection's hideUrl setting, here and in chatHistoryTable(); a
    // new row that shows a visited page belongs inside the same test.
    if (!connections()->hideUrl(connection)) {
        html += row(tr("Current page:"), value(data, "location"), value(data, "location"));
        html += row(tr("Previous page:"), value(data, "referrer"), value(data, "referrer"));
    }
    html += locationRows(data, row);
    html += row(tr("Browser:"), value(data, "browser"), QString());
    html += ipRows(data, true, row);
    if (table)
        html += QStringLiteral("</table>");
    return html;
}

QString Details::userHtml(int connection, const QString& user, bool table) const
{
    const ConnectionState* state = connections()->connection_state(connection);
    if (!state || !state->users.contains(user))
        return {};
    const Record fields = state->users.value(user);
    QString html = table ? QStringLiteral("<table>") : QString();
    html += row(tr("Name:"), state->userName(user), QString());
    html += row(tr("E-mail:"), value(fields, "email"), mailto(value(fields, "email")));
    html += customFields(fields, row);
    html += row(tr("Photo:"), value(fields, "face"), value(fields, "face"));
    // The status text is asked for with this object's class name, taken from metaObject(). That
    // call needs an object, which is why this builder is not static like clientHtml().
    html += row(tr("Status:"), ConnectionState::statusToNiceString(metaObject()->className(), value(fields, "status")),
                QString());
    html += locationRows(fields, row);
    if (table)
        html += QStringLiteral("</table>");
    return html;
}

// Despite its name it returns rows without table tags, because the formatter may be producing
// plain text; showPastChat() adds the tags itself. Past chat records have their own keys, such as
// "nick" and "createdTime" where a live client has "start-time".
QString Details::chatHistoryTable(int connection, const Record& chat, Formatter formatter)
{
    QString html = formatter(tr("Name:"), value(chat, "nick"), QString());
    html += formatter(tr("E-mail:"), value(chat, "email"), mailto(value(chat, "email")));
    html += formatter(tr("Time:"), timeText(value(chat, "createdTime")), QString());
    html += customFields(chat, formatter);
    html += formatter(tr("Supporter:"), value(chat, "supporter_nick"), QString());
    if (!connections()->hideUrl(connection)) {
        html += formatter(tr("Current page:"), value(chat, "location"), value(chat, "location"));
        html += formatter(tr("Previous page:"), value(chat, "referrer"), value(chat, "referrer"));
    }
    html += locationRows(chat, formatter);
    html += formatter(tr("Browser:"), value(chat, "browser"), QString());
    html += ipRows(chat, false, formatter);
    if (value(chat, "chat_deleted") == QLatin1String("1"))
        html += formatter(tr("Chat content was deleted:"), tr("Yes"), QString());
    return html;
}

void Details::setContent(const QString& content)
{
    if (content == m_last_content)
        return;
    // Lines still queued from a past chat would otherwise be appended below the new content.
    dropUnshownLines();
    // Read before setHtml(), which resets the view. If the new content is shorter, the scroll bars
    // limit the restored values to their new range.
    const int vertical = verticalScrollBar()->value();
    const int horizontal = horizontalScrollBar()->value();
    m_last_content = content;
    setHtml(content);
    verticalScrollBar()->setValue(vertical);
    horizontalScrollBar()->setValue(horizontal);
}

void Details::setPastChats(PastChats* source)
{
    // Nothing is redrawn here; the source is used from the next rebuild() on.
    m_pastChats = source;
}

void Details::rebuild()
{
    Select::Type type = Select::Type::Supporter;
    int connection = -1;
    QString id;
    if (!select()->getSelection(type, connection, id))
        return;
    // Moving from one past chat to another is handled in measured(), which compares the chats;
    // here only the other kinds of selection give up the measuring.
    if (type != Select::Type::PastChat)
        leavePastChat();
    switch (type) {
    case Select::Type::Client:
        setContent(clientHtml(connection, id, true));
        dropHover();
        break;
    case Select::Type::Supporter:
        setContent(userHtml(connection, id, true));
        dropHover();
        break;
    case Select::Type::OpenChat: {
        const ConnectionState* state = connections()->connection_state(connection);
        if (!state)
            return;
        QList<QString> clients;
        QList<QString> users;
        state->chatMembers(id, &clients, &users);
        QStringList parts;
        for (const QString& client : std::as_const(clients))
            parts << clientHtml(connection, client, false);
        for (const QString& user : std::as_const(users))
            parts << userHtml(connection, user, false);
        // The rule stands between members only: three members give three groups of rows and two
        // rules.
        setContent(QStringLiteral("<table>") + parts.join(QStringLiteral("<tr><td colspan=\"2\"><hr/></td></tr>")) +
                   QStringLiteral("</table>"));
        dropHover();
        break;
    }
    case Select::Type::PastChat:
        showPastChat(connection, id);
        break;
    }
}

void Details::showPastChat(int connection, const QString& chat)
{
    Record meta;
    if (!m_pastChats || !m_pastChats->getChatMetaData(connection, chat, &meta)) {
        setContent(QString());
        dropHover();
        return;
    }
    QString html = QStringLiteral("<table>") + chatHistoryTable(connection, meta, row) + QStringLiteral("</table>");
    QList<Record> lines;
    // The slot to call is named in a string, so the compiler does not notice if rebuild() is
    // renamed or gains a parameter.
    if (!m_pastChats->getChatText(connection, chat, &lines, this, "rebuild()")) {
        // The notice promises lines only while a download will bring them.
        if (m_pastChats->chatTextRunning(connection, chat))
            html += QStringLiteral("<hr/>") + tr("[output=html]<i>Downloading chat messages...</i>");
        setContent(html);
        dropHover();
        return;
    }
    // Until the last line is measured the pane shows the chat's head rows alone; the gate's
    // callback brings control back here through rebuild().
    if (!measured(connection, chat, lines)) {
        setContent(html);
        dropHover();
        return;
    }
    html += QStringLiteral("<hr/><p/>");
    // The newest lines within the document's budget.
    std::vector<PieceCost> costs;
    costs.reserve(size_t(lines.size()));
    for (const Record& line : std::as_const(lines)) {
        const LayoutCost& cost = m_gated.value(line.value(QStringLiteral("text"))).cost;
        costs.push_back({cost.blocks, cost.characters, cost.height, cost.shownNs()});
    }
    const QString notice = olderLinesNotice();
    // The notice is charged as one block, two text lines high. Its extra character is the block's
    // separator: the untranslated text has 44 characters and costs 45.
    const PieceCost noticeCost{1, notice.size() + 1, 2 * QFontMetricsF(font()).lineSpacing(), 0};
    // Costs and lines share their indexes. If 120 of 500 lines are kept, the loop below shows
    // indexes 380 to 499.
    const qsizetype kept = newestKept(costs, noticeCost, chatDocumentLimits());
    std::deque<UnshownLine> shown;
    // The lines the gate's workers bounded are not read through the bounds
    // again here.
    for (qsizetype index = lines.size() - kept; index < lines.size(); ++index) {
        Record line = lines.at(index);
        // measured() returned true, so each text has an entry and the lookup adds no default one.
        const GatedHtml& gated = m_gated[line.value(QStringLiteral("text"))];
        line.insert(QStringLiteral("text"), gated.html);
        shown.push_back({std::move(line), gated.withinBounds ? LineHtml::WithinBounds : LineHtml::Unbounded,
                         costs[size_t(index)].layoutNs});
    }
    QString key = html + QString::number(kept);
    for (const UnshownLine& line : shown)
        key += ChatLine(line.record, nullptr, line.kind).render();
    // The key covers the kept lines still waiting in the queue as well, so a rebuild between two
    // slices returns here and lets them go on instead of starting over.
    if (key == m_last_content)
        return;
    dropHover();
    dropUnshownLines();
    // setContent() is bypassed because it would compare and store the HTML alone, which says
    // nothing about the lines. A change in the lines would then go unseen.
    m_last_content = key;
    setHtml(html);
    // The notice goes in while the document holds only the head rows, so it stands above the lines
    // that showMoreLines() appends after it.
    if (kept < lines.size()) {
        QTextCursor cursor(document());
        cursor.movePosition(QTextCursor::End);
        QTextCharFormat italic;
        italic.setFontItalic(true);
        cursor.insertBlock(QTextBlockFormat(), italic);
        cursor.insertText(notice, italic);
    }
    m_unshownLines = std::move(shown);
    m_unshownConnection = connection;
    showMoreLines();
}

void Details::showMoreLines()
{
    // A slice's worth of what the lines were measured to cost, at least
    // one line: the rest follows in the next turn of the event loop, with
    // input and painting between.
    qint64 spent = 0;
    // The first line of a turn passes whatever it costs, so one expensive line cannot stall the
    // queue. Were the slice 8 ms, lines of 5, 2 and 4 ms would put two into this turn, 7 ms in
    // all, and leave the third for the next.
    while (!m_unshownLines.empty() &&
           (spent == 0 || spent + m_unshownLines.front().shownNs <= LayoutGate::handBackSliceMs * 1'000'000)) {
        const UnshownLine line = std::move(m_unshownLines.front());
        m_unshownLines.pop_front();
        // Counting at least 1 ns keeps spent from staying 0 after a line of no measured cost,
        // which would let the next line through unchecked.
        spent += std::max<qint64>(line.shownNs, 1);
        auto* shown = new ChatLine(line.record, this, line.kind);
        if (!shown->appendOk())
            shown->deleteLater();
    }
    if (!m_unshownLines.empty())
        m_linesTurn.start();
    else if (!m_hover)
        m_hover = new ChatHover(this, m_unshownConnection);
}

void Details::dropUnshownLines()
{
    m_unshownLines.clear();
    // The timer has to stop along with the queue: a turn that found the queue empty would create
    // the hover actions over content that is not a past chat.
    m_linesTurn.stop();
}

bool Details::measured(int connection, const QString& chat, const QList<Record>& lines)
{
    // The line break keeps the two parts apart; without it connection 1 with chat "23" and
    // connection 12 with chat "3" would both read "123".
    const QString shownChat = QString::number(connection) + QLatin1Char('\n') + chat;
    if (shownChat != m_gatedChat) {
        leavePastChat();
        m_gatedChat = shownChat;
        m_gated.clear();
    }
    LayoutWidths widths = chatLineWidths(font());
    // Bounded by the worker that measures it, off the window's thread.
    widths.boundFirst = true;
    widths.wholeText = WholeText::InSavedChat;
    QStringList texts;
    for (const Record& line : lines)
        texts << line.value(QStringLiteral("text"));
    // The newest lines first: once they fill the document's budget, the
    // older ones would not be shown, and need not be measured.
    for (auto text = texts.crbegin(); text != texts.crend(); ++text) {
        // Results are kept by text, so a line that occurs twice is measured once, and a later
        // rebuild does not submit what is done or under way.
        if (m_gated.contains(*text) || m_measuring.contains(*text))
            continue;
        m_measuring.insert(*text);
        layoutGate().submit(gateKey(), *text, widths, this,
                            [this, shownChat, texts, text = *text](const GatedHtml& gated) {
                                // Ignores a result that comes after the pane has moved to another
                                // chat, or whose text is no longer awaited.
                                if (shownChat != m_gatedChat || !m_measuring.remove(text))
                                    return;
                                m_gated.insert(text, gated);
                                if (!m_measuring.isEmpty() && newestFill(texts)) {
                                    // The older lines are shown no more than those left.
                                    m_measuring.clear();
                                    layoutGate().forget(gateKey());
                                }
                                // One rebuild follows the last awaited result, not one per line;
                                // it calls measured() again, which now finds nothing left to
                                // submit.
                                if (m_measuring.isEmpty())
                                    rebuild();
                            });
    }
    return m_measuring.isEmpty();
}

bool Details::newestFill(const QStringList& texts)
{
    const DocumentLimits limits = chatDocumentLimits();
    PieceCost newest;
    qsizetype measured = texts.size();
    for (; measured > 0; --measured) {
        const auto gated = m_gated.constFind(texts.at(measured - 1));
        if (gated == m_gated.cend())
            break;
        newest += {gated->cost.blocks, gated->cost.characters, gated->cost.height, gated->cost.shownNs()};
    }
    if (within(newest, limits))
        return false;
    // The older lines count as past the budget, so they give way.
    for (qsizetype index = 0; index < measured; ++index) {
        if (!m_gated.contains(texts.at(index)))
            m_gated.insert(texts.at(index), GatedHtml{texts.at(index), {0, 0, limits.maxHeight}, false});
    }
    return true;
}

QString Details::gateKey() const
{
    // The object's address in the key keeps two panes apart, so that forget() drops only this
    // pane's requests.
    return QStringLiteral("KvoTovani::Details ") + QString::number(quintptr(this), 16);
}

void Details::leavePastChat()
{
    // Its lines not yet measured are shown nowhere, and the next past
    // chat's lines would wait behind them. Those measured stay, for a
    // return to the same chat.
    if (!m_measuring.isEmpty())
        layoutGate().forget(gateKey());
    // With the set empty, a result still on its way is ignored by the callback in measured(), and
    // a return to the chat submits the missing lines anew.
    m_measuring.clear();
}

QString Details::olderLinesNotice() const
{
    return tr("Older lines of this chat are not shown here.");
}

void Details::dropHover()
{
    if (m_hover)
        m_hover->deleteLater();
    // Cleared at once, although the object itself lives until the event loop deletes it, so that
    // showMoreLines() can already create the next one.
    m_hover = nullptr;
}

void Details::handleLink(const QUrl& url)
{
    if (PhoneCaller::isCallUrl(url))
        phoneCaller()->call(url);
    else
        QtUtils::TextWidget::handleLink(url);
}

// Empty because the labels come from tr() in each rebuild, which retranslateUi() starts.
void Details::customTranslate(QStringList*) {}

void Details::retranslateUi()
{
    rebuild();
}

void Details::qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect)
{
    inspect->addMember(QStringLiteral("m_last_content"), m_last_content);
}

}  // namespace KvoTovani
