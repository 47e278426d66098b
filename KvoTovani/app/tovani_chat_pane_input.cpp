// The chat pane's input line: its rules (comment, partial comment, real
// text), sending, the comment button, typing notices and completion.
#include "app/tovani_chat_pane.h"

#include "app/tovani_chat_pane_parts.h"
#include "app/tovani_chats_widget.h"
#include "model/tovani_canned_search_model.h"
#include "model/tovani_connections.h"

#include "core/qtutils_strings.h"

#include <QtCore/QTimer>
#include <QtCore5Compat/QRegExp>
#include <QtWidgets/QPushButton>

namespace KvoTovani {

namespace {

// exactMatch tests the whole text, not a part of it, so a pattern has to account for each
// character. In QRegExp a dot also matches line breaks, which lets "//.*" cover input of several
// lines.
bool matches(const QString& pattern, const QString& text)
{
    QRegExp rule(pattern, Qt::CaseSensitive, QRegExp::RegExp);
    return rule.exactMatch(text);
}

// True for whitespace, found by failing to match one non-space character. The expression is static
// because word scans call this once per character.
bool isBlank(QChar character)
{
    static const QRegExp word(QStringLiteral("[^\\s]"), Qt::CaseSensitive, QRegExp::RegExp);
    return !word.exactMatch(QString(character));
}

}  // namespace

bool ChatWidget::multiline() const
{
    const QString text = m_input->text();
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

bool ChatWidget::is_comment() const
{
    return matches(QStringLiteral("\\s*//.*"), m_input->text());
}

// Also true while the input is a single slash after optional whitespace: "/" and "  /" count, "/a"
// does not.
bool ChatWidget::is_partial_comment() const
{
    return is_comment() || matches(QStringLiteral("\\s*/"), m_input->text());
}

// With "  //abc" this returns "abc" and an offset of 4. Only the first "//" is cut, so "///x"
// gives "/x". Text that is no comment comes back whole with offset 0.
QString ChatWidget::real_text(int* offset) const
{
    const QString text = m_input->text();
    QRegExp rule(QStringLiteral("\\s*//(.*)"), Qt::CaseSensitive, QRegExp::RegExp);
    const QString real = rule.exactMatch(text) ? rule.cap(1) : text;
    if (offset)
        *offset = text.size() - real.size();
    return real;
}

// A single blank line gives an empty list, but input with a line break is split as it is, blank
// lines included: "a\r\n\r\nb" gives "a", "" and "b".
QStringList ChatWidget::currentLines() const
{
    const QString real = real_text(nullptr);
    if (multiline())
        return QString(real).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(QLatin1Char('\n'));
    if (real.trimmed().isEmpty())
        return {};
    return {real};
}

QString ChatWidget::currentText() const
{
    return QtUtils::join(currentLines(), QStringLiteral("\n"));
}

// Has to agree with currentLines(): true exactly when that list is not empty, so a lone line break
// counts as text.
bool ChatWidget::anyCurrentText() const
{
    return multiline() || !real_text(nullptr).trimmed().isEmpty();
}

bool ChatWidget::canSend() const
{
    return loggedIn() && anyCurrentText();
}

bool ChatWidget::holdsDraft(const QWidget* widget)
{
    // Climbs from the widget itself through its parents and lets the nearest pane decide; a null
    // widget or one outside any pane gives false.
    for (; widget; widget = widget->parentWidget()) {
        if (const auto* pane = qobject_cast<const ChatWidget*>(widget))
            return pane->anyCurrentText();
    }
    return false;
}

void ChatWidget::buttonRecheck()
{
    const bool online = loggedIn();
    m_send_button->setEnabled(online && anyCurrentText());
    m_comment_button->setEnabled(online);
    m_comment_button->setChecked(online && is_comment());
}

void ChatWidget::send()
{
    sendLines();
}

void ChatWidget::sendIfCan()
{
    if (canSend())
        sendLines();
}

void ChatWidget::sendLines()
{
    if (!m_data)
        return;
    // Read before the input is replaced below, as the answer applies to each line of this text.
    const bool asComment = is_comment();
    for (const QString& line : currentLines()) {
        if (asComment)
            connections()->sendChatComment(m_data->connection_id, m_data->id, line);
        else
            connections()->sendChatLine(m_data->connection_id, m_data->id, line);
    }
    // After a comment the "//" stays, so the next line typed is a comment too.
    m_input->setText(asComment ? QStringLiteral("//") : QString());
    textChanged();
    // textChanged() announces nothing while a typing period runs, so this call reports the emptied
    // input at once.
    iAmTyping();
    // The suggestions were for the text just sent; and a click on the send
    // button took the keyboard, which the disabled button then passed on.
    if (m_completion_model)
        m_completion_model->clear();
    m_completion_text = m_input->text();
    focusInput();
}

void ChatWidget::comment()
{
    const int position = m_input->cursorPosition();
    int offset = 0;
    const QString real = real_text(&offset);
    // The button already has its new state here. Building on the real text keeps a second "//"
    // from being added. Checking it on "hello" with the cursor at 3 gives "//hello" and 5;
    // unchecking on "  //hi" at 5 gives "hi" and 1.
    if (m_comment_button->isChecked()) {
        m_input->setText(QStringLiteral("//%1").arg(real));
        m_input->setCursorPosition(position + 2 - offset);
    } else {
        m_input->setText(real);
        // A cursor inside the removed prefix would come out negative, so it goes to the start.
        m_input->setCursorPosition(qMax(0, position - offset));
    }
    focusInput();
    textChanged();
}

void ChatWidget::textChanged()
{
    buttonRecheck();
    // A running timer means the period's first notice is out, and its timeout will send the latest
    // text. Changes at 0, 300 and 900 ms give notices at 0 and 1000 ms.
    if (m_typing_timer)
        return;
    m_typing_timer = new QTimer(this);
    m_typing_timer->setSingleShot(true);
    m_typing_timer->setInterval(1000);
    connect(m_typing_timer, &QTimer::timeout, this, [this] {
        iAmTyping();
        if (m_typing_timer)
            m_typing_timer->deleteLater();
        // deleteLater() leaves the timer alive for now, as its own signal is being handled.
        // Clearing the pointer here lets the next change open a new period.
        m_typing_timer = nullptr;
    });
    m_typing_timer->start();
    iAmTyping();
}

void ChatWidget::iAmTyping()
{
    if (loggedIn())
        connections()->iAmTyping(m_data->connection_id, m_data->id, m_input->text(), is_partial_comment());
}

void ChatWidget::focusInput()
{
    m_input->setFocus(Qt::OtherFocusReason);
}

void ChatWidget::setText(QString text)
{
    m_input->setText(text);
    textChanged();
}

void ChatWidget::insertText(QString text)
{
    m_input->insert(text);
    const int position = m_input->cursorPosition();
    // The character before the cursor is normally the last one inserted; a space follows unless it
    // is blank already. Position 0 has no such character.
    if (position > 0 && !isBlank(m_input->text().at(position - 1)))
        m_input->insert(QStringLiteral(" "));
    textChanged();
}

void ChatWidget::cursor_word_pos(int& start, int& length) const
{
    int offset = 0;
    const QString real = real_text(&offset);
    // The scan runs on the real text, so the "//" is never part of a word. A cursor within the
    // prefix counts as 0.
    const int cursor = qBound(0, m_input->cursorPosition() - offset, real.size());
    int begin = cursor;
    while (begin > 0 && !isBlank(real.at(begin - 1)))
        --begin;
    int end = cursor;
    while (end < real.size() && !isBlank(real.at(end)))
        ++end;
    // Back to input coordinates: "//hi wor" with the cursor at 7 scans from 5, finds 3 to 6, and
    // returns start 5 and length 3. Length is 0 when no word touches the cursor.
    start = begin + offset;
    length = end - begin;
}

void ChatWidget::searchTyped()
{
    // Once searched early (Down), the throttle's own search comes after: a
    // second search would reset the list under the row the keys are on.
    if (m_completion_pending)
        completerUpdate();
}

void ChatWidget::completerUpdate()
{
    m_completion_pending = false;
    m_completion_text = m_input->text();
    if (!m_completion_model)
        return;
    int start = 0;
    int length = 0;
    cursor_word_pos(start, length);
    if (length == 0) {
        m_completion_model->clear();
        return;
    }
    QSet<CannedSearch::Boost> boosts;
    if (start == 0)
        boosts.insert(CannedSearch::Boost::Beginning);
    // The whole word is searched, including what lies after the cursor.
    m_completion_model->update(m_input->text().mid(start, length), CannedSearch::SortBy::Score, boosts);
}

void ChatWidget::selectWord()
{
    int start = 0;
    int length = 0;
    cursor_word_pos(start, length);
    m_input->setSelection(start, length);
}

void ChatWidget::cancelComplete()
{
    m_input->deselect();
    focusInput();
}

void ChatWidget::takeCompletion(const QString& text)
{
    // The search follows edits a moment later, and the pane's own changes
    // of the text do not search: suggestions for an earlier text are
    // searched anew, and the pick is taken only if it is still offered for
    // the text now; else the list shows what is.
    if (m_input->text() != m_completion_text) {
        m_input->deselect();
        // Also records the current text, so a further pick from the refreshed list passes the
        // comparison above.
        completerUpdate();
        // The row count is tested first because an empty model has no valid index to start
        // matching from.
        const bool offered = m_completion_model->rowCount() > 0 &&
            !m_completion_model->match(m_completion_model->index(0, 0), Qt::DisplayRole, text, 1, Qt::MatchExactly)
                 .isEmpty();
        if (!offered) {
            if (m_completion_model->rowCount() == 0)
                focusInput();
            return;
        }
    }
    complete(text);
}

void ChatWidget::complete(const QString& text)
{
    // Selecting the word makes the insert replace it: "say hel" completed with "hello" becomes
    // "say hello ", ready for the next word.
    selectWord();
    QString inserted = text;
    if (!inserted.endsWith(QLatin1Char(' ')))
        inserted += QLatin1Char(' ');
    m_input->insert(inserted);
    focusInput();
    textChanged();
}

}  // namespace KvoTovani
