#include "app/tovani_chat_pane.h"

#include "app/tovani_chat_hover.h"
#include "app/tovani_chat_line.h"
#include "app/tovani_chat_pane_parts.h"
#include "app/tovani_chats_widget.h"
#include "app/tovani_supporter_menu.h"
#include "app/tovani_transcript_share.h"
#include "model/tovani_canned_search_model.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_connections.h"
#include "model/tovani_icons.h"
#include "model/tovani_layout_gate.h"

#include "core/qtutils_text_bounds.h"
#include "core/qtutils_translations.h"
#include "core/qtutils_vdb_optin.h"
#include "widgets/qtutils_persistent.h"
#include "widgets/qtutils_text_rects.h"
#include "widgets/qtutils_windows.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSettings>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QAction>
#include <QtGui/QIcon>
#include <QtGui/QMouseEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>

#include "widgets/qtutils_completer.h"

#include <algorithm>

namespace KvoTovani {

namespace {

// The rows the completion list shows when the supporter has not sized it.
constexpr int defaultCompletionRows = 3;

// Every chat pane, so that the supporter's move of one splitter reaches all.
QList<QPointer<ChatWidget>>& sharedPanes()
{
    static auto* const panes = new QList<QPointer<ChatWidget>>;
    return *panes;
}

QToolButton* flatButton(QWidget* parent, const char* icon)
{
    auto* button = new QToolButton(parent);
    button->setIcon(rowIcon(icon));
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    return button;
}

}  // namespace

ChatWidget::ChatWidget(ChatWidgetData* chatData) : m_data(chatData)
{
    setObjectName(QStringLiteral("KvoTovani::ChatWidget"));
    const int connection = chatData ? chatData->connection_id : -1;

    m_transcript = new ChatTextWidget(this);
    const ConnectionState* state = connections()->connection_state(connection);
    new TranscriptShare(m_transcript, state ? state->m_ledger : nullptr);
    m_hover = new ChatHover(m_transcript, connection);

    m_typing_line = new LineEdit(this);
    m_typing_line->setObjectName(QStringLiteral("KvoTovani::ChatWidget::typing"));
    m_typing_line->setFrame(false);
    m_typing_line->setReadOnly(true);

    m_supporter_bar = new QWidget(this);
    auto* bar = new QHBoxLayout(m_supporter_bar);
    bar->setContentsMargins(0, 0, 0, 0);
    m_supporter_label = new QLabel(m_supporter_bar);
    m_supporter_label->setTextFormat(Qt::PlainText);
    m_take_button = flatButton(m_supporter_bar, ":/tovani_icons/supporter.png");
    connect(m_take_button, &QToolButton::clicked, this, &ChatWidget::takeChat);
    m_transfer_button = flatButton(m_supporter_bar, ":/tovani_icons/arrow_right.png");
    m_transfer_button->setPopupMode(QToolButton::InstantPopup);
    bar->addWidget(m_supporter_label);
    bar->addSpacing(18);
    bar->addWidget(m_take_button);
    bar->addWidget(m_transfer_button);
    bar->addStretch();

    m_comment_button = new QPushButton(this);
    m_comment_button->setCheckable(true);
    m_input = new LineEdit(this);
    m_input->setObjectName(QStringLiteral("KvoTovani::ChatWidget::input"));
    m_send_button = new QPushButton(this);
    connect(m_transcript, &ChatTextWidget::sendFile, this, &ChatWidget::sendFile, Qt::QueuedConnection);
    connect(m_transcript, &ChatTextWidget::focusInput, this, &ChatWidget::focusInput);
    connect(m_send_button, &QPushButton::clicked, this, &ChatWidget::send);
    connect(m_comment_button, &QPushButton::clicked, this, &ChatWidget::comment);
    connect(m_input, &QLineEdit::returnPressed, this, &ChatWidget::sendIfCan);
    connect(m_input, &QLineEdit::textChanged, this, &ChatWidget::textChanged);
    connect(&connections()->m_changed, &QtUtils::ThrottledSignal::signal, this, &ChatWidget::refresh);
    connect(m_input, &QLineEdit::textEdited, this, [this] {
        m_completion_pending = true;
        m_completion_throttle.emitSignal();
    });
    connect(&m_completion_throttle, &QtUtils::ThrottledSignal::signal, this, &ChatWidget::searchTyped);
    // A child by name, so that what watches the pane can tell when the
    // throttled search has come.
    m_completion_throttle.setObjectName(QStringLiteral("KvoTovani::ChatWidget::completionThrottle"));
    m_completion_throttle.setParent(this);
    connect(&m_splitter_throttle, &QtUtils::ThrottledSignal::signal, this, &ChatWidget::splitterMoved);
    sharedPanes().append(this);
    // At once, not from the event loop: keys typed right after the click
    // may already wait behind it, and belong in the input. A click that
    // selected text keeps the keyboard in the line, for copying.
    connect(m_typing_line, &LineEdit::leftReleased, this, [this] {
        if (!m_typing_line->hasSelectedText())
            focusInput();
    });

    QtUtils::TrEngineTranslator::translateUi(this, true);
}

void ChatWidget::buildTransferMenu()
{
    if (m_transfer_menu)
        return;
    m_transfer_menu = new QMenu(this);
    makeSupporterMenu(m_transfer_menu);
    m_transfer_button->setMenu(m_transfer_menu);
    connect(m_transfer_menu, &QMenu::triggered, this, &ChatWidget::transferChat);
    // Made as it opens and dropped once it has closed (after the chosen entry
    // has fired): with every supporter of a large help desk in each pane's
    // menu, keeping them would cost every pane its menu at every change.
    connect(m_transfer_menu, &QMenu::aboutToShow, this, &ChatWidget::fillTransferMenu);
    connect(
        m_transfer_menu, &QMenu::aboutToHide, m_transfer_menu,
        [menu = m_transfer_menu.data()] {
            if (!menu->isVisible())
                menu->clear();
        },
        Qt::QueuedConnection);
}

void ChatWidget::buildCompletion()
{
    if (m_completion_view)
        return;
    m_completion_view = new QTreeView(this);
    m_completion_view->setHeaderHidden(true);
    m_completion_view->setRootIsDecorated(false);
    // A click picks a row and leaves the keys with the input; Down moves
    // them into the list.
    m_completion_view->setFocusPolicy(Qt::NoFocus);

    m_completion_model = new CannedSearchModel(m_completion_view, m_data ? m_data->connection_id : -1);
    m_completion_view->setModel(m_completion_model);
    auto* completer = new QtUtils::StaticCompleter(m_input, m_completion_view);

    // At once, not from the event loop: the keys typed after Return or the
    // click may already wait behind it, and belong after the suggestion.
    connect(completer, qOverload<QString>(&QtUtils::StaticCompleter::activated), this, &ChatWidget::takeCompletion);
    // A row made current with a click leaves the keys in the input, where a
    // selected word would go at the next letter typed.
    connect(
        completer, &QtUtils::StaticCompleter::highlighted, this,
        [this] {
            if (m_completion_view && m_completion_view->hasFocus())
                selectWord();
        },
        Qt::QueuedConnection);
    connect(completer, &QtUtils::StaticCompleter::cancel, this, &ChatWidget::cancelComplete, Qt::QueuedConnection);
    // Down right after typing, before the throttled search has run, takes
    // suggestions for what was typed, not for the text before.
    connect(completer, &QtUtils::StaticCompleter::entering, this, &ChatWidget::searchTyped);
    connect(&connections()->m_canned_changed, &QtUtils::ThrottledSignal::signal, m_completion_model,
            &CannedSearchModel::searchAgain);
    m_completion_view->viewport()->installEventFilter(this);
    // What was typed before the responses came is offered for at once.
    if (!m_completion_text.isEmpty() && m_completion_text == m_input->text())
        completerUpdate();
}

LineEdit* ChatWidget::input() const
{
    return m_input;
}

ChatTextWidget* ChatWidget::transcript() const
{
    return m_transcript;
}

ChatHover* ChatWidget::hover() const
{
    return m_hover;
}

void ChatWidget::retranslateUi()
{
    m_take_button->setText(tr("&Take over chat"));
    m_transfer_button->setText(tr("&Transfer chat"));
    m_send_button->setText(tr("&Send"));
    m_comment_button->setText(tr("&Comment"));
    m_comment_button->setToolTip(tr("Comments are visible only to supporters"));
    refresh();
}

void ChatWidget::addLine(QDateTime time, QString html, qint64 shownNs, LineHtml kind)
{
    // A selection that reaches the end of the transcript would grow over
    // the new line, and a copy would take text the reader never chose.
    const QTextCursor before = m_transcript->textCursor();
    const bool selected = before.hasSelection();
    const int anchor = before.anchor();
    const int position = before.position();
    const qint64 began = shownNs < 0 ? threadTimeNs() : 0;
    auto* line = new ChatLine(std::move(time), std::move(html), m_transcript, kind);
    const bool shown = line->appendOk();
    if (!shown)
        line->deleteLater();
    // Not measured before: what its import and layout took here is what
    // the document counts for it.
    if (shownNs < 0) {
        if (shown)
            m_transcript->document()->documentLayout()->blockBoundingRect(m_transcript->document()->lastBlock());
        shownNs = threadTimeNs() - began;
    }
    QTextCursor after = m_transcript->textCursor();
    if (selected && (after.anchor() != anchor || after.position() != position)) {
        after.setPosition(anchor);
        after.setPosition(position, QTextCursor::KeepAnchor);
        m_transcript->setTextCursor(after);
    }
    // After the selection is put back: the view's cursor follows the
    // removal of old lines, the positions taken above do not.
    if (shown)
        m_transcript->lineAdded(shownNs);
    m_transcript->verticalScrollBar()->setValue(m_transcript->verticalScrollBar()->maximum());
}

void ChatWidget::spy(QString name, QString text)
{
    m_typing_line->setText(text.isEmpty() ? QString() : QtUtils::shownText(name + QStringLiteral(": ") + text));
}

void ChatWidget::showTyping(const QString& who, QString name, QString text)
{
    m_typist = text.isEmpty() ? QString() : who;
    spy(std::move(name), std::move(text));
}

void ChatWidget::endTyping(const QString& who)
{
    // The line that was being typed is here; a notice that follows it shows again.
    if (m_typist.isEmpty() || m_typist != who)
        return;
    m_typist.clear();
    spy(QString(), QString());
}

void ChatWidget::mousePressEvent(QMouseEvent* event)
{
    // Only a press that no child took comes here: a margin, a label, the
    // space around the rows. The keys that follow belong in the input.
    if (event->button() == Qt::LeftButton) {
        focusInput();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

bool ChatWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_splitter && event->type() == QEvent::Resize)
        sizeFreshSplitter();
    if (event->type() != QEvent::MouseButtonRelease || static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
        return QWidget::eventFilter(watched, event);
    if (m_splitter && watched == m_splitter->handle(1)) {
        focusInput();
    } else if (m_completion_view && watched == m_completion_view->viewport()) {
        // On a row or beside the rows, also after Down took the keys into
        // the list: what is typed next belongs in the input.
        focusInput();
    }
    return QWidget::eventFilter(watched, event);
}

void ChatWidget::clear()
{
    m_transcript->clear();
}

void ChatWidget::sendFile(QString path)
{
    if (m_data)
        connections()->sendFile(m_data->connection_id, m_data->id, path);
}

void ChatWidget::takeChat()
{
    if (m_data)
        connections()->takeChat(m_data->connection_id, m_data->id);
}

void ChatWidget::transferChat(QAction* action)
{
    if (m_data && action)
        connections()->transferChat(m_data->connection_id, m_data->id, action->data().toString());
}

bool ChatWidget::loggedIn() const
{
    return m_data && connections()->loggedIn(m_data->connection_id);
}

void ChatWidget::refresh()
{
    buttonRecheck();
    const ConnectionState* state = m_data ? connections()->connection_state(m_data->connection_id) : nullptr;
    if (state) {
        const QString supporter = state->chat_supporter.value(m_data->id);
        const QString name = supporter.isEmpty() ? QString() : state->userName(supporter);
        QFont font = m_supporter_label->font();
        if (!name.isEmpty()) {
            m_supporter_label->setText(
                QCoreApplication::translate("KvoTovani::ChatWidget", "[]Supporter: <_arg _T=\"supporter\">%1</_arg>")
                    .arg(name));
            font.setWeight(QFont::Normal);
        } else {
            m_supporter_label->setText(tr("No supporter"));
            font.setWeight(QFont::Bold);
        }
        m_supporter_label->setFont(font);
        const bool mine = supporter == state->my_id;
        if (mine)
            buildTransferMenu();
        m_take_button->setVisible(!mine);
        m_transfer_button->setVisible(mine);
        m_supporter_bar->setVisible(state->was_client_chat.contains(m_data->id));
    }
    relayout(state && !state->canned.isEmpty() ? 1 : 0);
}

void ChatWidget::fillTransferMenu()
{
    m_transfer_menu->clear();
    if (const ConnectionState* state = m_data ? connections()->connection_state(m_data->connection_id) : nullptr)
        fillSupporterMenu(m_transfer_menu, *state, false);
}

void ChatWidget::relayout(int kind)
{
    if (kind == m_layout_kind)
        return;
    m_layout_kind = kind;
    // Moving the input to another parent takes the keyboard from it; the
    // supporter may be typing while the layout changes, or have left the
    // keys there while another program is in front.
    const bool typing = m_input->hasFocus() || m_input->window()->focusWidget() == m_input;
    auto* container = new QWidget(this);
    auto* column = new QVBoxLayout(container);
    column->setContentsMargins(0, 0, 0, 0);
    QSplitter* splitter = nullptr;
    if (kind == 1) {
        buildCompletion();
        splitter = new QSplitter(Qt::Vertical, container);
        splitter->setChildrenCollapsible(false);
        QPalette palette = splitter->palette();
        palette.setColor(QPalette::All, splitter->backgroundRole(), Qt::transparent);
        splitter->setPalette(palette);
        auto* upper = new QWidget(splitter);
        auto* upperLayout = new QVBoxLayout(upper);
        upperLayout->setContentsMargins(0, 0, 0, 0);
        upperLayout->addWidget(m_supporter_bar);
        upperLayout->addWidget(m_transcript);
        upperLayout->addWidget(m_typing_line);
        auto* lower = new QWidget(splitter);
        auto* lowerLayout = new QHBoxLayout(lower);
        lowerLayout->setContentsMargins(0, 0, 0, 0);
        auto* left = new QVBoxLayout;
        left->setSpacing(3);
        auto* row = new QHBoxLayout;
        row->setSpacing(3);
        row->addWidget(m_comment_button);
        row->addWidget(m_input);
        left->addLayout(row);
        left->addWidget(m_completion_view);
        auto* right = new QVBoxLayout;
        right->addWidget(m_send_button);
        right->addStretch();
        lowerLayout->addLayout(left);
        lowerLayout->addLayout(right);
        m_completion_view->show();
        column->addWidget(splitter);
    } else {
        column->addWidget(m_supporter_bar);
        column->addWidget(m_transcript);
        column->addWidget(m_typing_line);
        auto* row = new QHBoxLayout;
        row->addWidget(m_comment_button);
        row->addWidget(m_input);
        row->addWidget(m_send_button);
        column->addLayout(row);
        // Built once responses came; kept, hidden, should they all go.
        if (m_completion_view) {
            row->addWidget(m_completion_view);
            m_completion_view->hide();
        }
    }
    // Only the old container goes: the widgets have moved out of it, and the
    // pane's other children (the typing timer, the transfer menu, the chat
    // data) must outlive a change of layout.
    if (m_container) {
        if (layout())
            layout()->removeWidget(m_container);
        m_container->hide();
        m_container->deleteLater();
    }
    m_container = container;
    QtUtils::embedWidget(this, container, 6);
    if (splitter) {
        splitter->setStretchFactor(0, 255);
        splitter->setStretchFactor(1, 1);
        splitter->setObjectName(QStringLiteral("KvoTovani::ChatWidget::splitter"));
        QtUtils::persistentState(splitter);
        // At once, not after the throttle: a resize in between would put
        // the defaults back over the supporter's sizes.
        connect(splitter, &QSplitter::splitterMoved, this, [this] { m_splitter_fresh = false; });
        connect(splitter, &QSplitter::splitterMoved, &m_splitter_throttle, &QtUtils::ThrottledSignal::emitSignal);
        splitter->handle(1)->installEventFilter(this);
        // The list keeps a room of its own under the input whether it offers
        // something or not, so the input and the transcript never move while
        // the supporter types. At least one row, for a small screen.
        m_completion_view->setMinimumHeight(completionRowHeight() + 2 * m_completion_view->frameWidth());
        m_splitter_fresh = settingsStore()->value(splitter->objectName() + QStringLiteral("#state")).isNull();
        splitter->installEventFilter(this);
    }
    m_splitter = splitter;
    if (typing)
        focusInput();
}

int ChatWidget::completionRowHeight() const
{
    // The height of a row of text, the same whether the list holds rows or
    // not: the room must not change with what it offers.
    return m_completion_view->fontMetrics().height() +
        2 * m_completion_view->style()->pixelMetric(QStyle::PM_FocusFrameVMargin, nullptr, m_completion_view);
}

void ChatWidget::sizeFreshSplitter()
{
    // Until the supporter sizes it, every height gets the default sizes:
    // the list a few whole rows, the transcript the rest. Only the height
    // counts, not the ones before it, which depend on the order the window
    // was laid out in. On a small screen the list gives up rows until the
    // transcript keeps three quarters, but keeps two while the transcript
    // keeps two thirds, and one at least.
    if (!m_splitter_fresh || !m_splitter || m_splitter->height() <= 0)
        return;
    const int total = m_splitter->height() - m_splitter->handleWidth();
    const int lowest = m_splitter->widget(1)->minimumSizeHint().height();
    const int upperRoom = total - m_splitter->widget(0)->minimumSizeHint().height();
    const int row = completionRowHeight();
    const auto rowsWithin = [&](int most) { return std::clamp((most - lowest) / row + 1, 1, defaultCompletionRows); };
    const int rows =
        std::max(rowsWithin(std::min(total / 4, upperRoom)), std::min(2, rowsWithin(std::min(total / 3, upperRoom))));
    const int room = lowest + (rows - 1) * row;
    const QList<int> sizes{total - room, room};
    if (m_splitter->sizes() != sizes)
        m_splitter->setSizes(sizes);
}

void ChatWidget::splitterMoved()
{
    if (!m_splitter)
        return;
    const QList<int> sizes = m_splitter->sizes();
    QList<QPointer<ChatWidget>>& panes = sharedPanes();
    panes.removeAll(QPointer<ChatWidget>());
    for (const QPointer<ChatWidget>& other : panes) {
        if (other == this)
            continue;
        other->m_splitter_fresh = false;
        if (other->m_splitter)
            other->m_splitter->setSizes(sizes);
    }
}

void ChatWidget::qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect)
{
    inspect->addMember(QStringLiteral("multiline()"), multiline());
    inspect->addMember(QStringLiteral("is_comment()"), is_comment());
    int offset = 0;
    inspect->addMember(QStringLiteral("real_text(&real_text_offset)"), real_text(&offset));
    inspect->addMember(QStringLiteral("real_text_offset"), offset);
    inspect->addMember(QStringLiteral("currentText()"), currentText());
    inspect->addMember(QStringLiteral("currentLines()"), currentLines());
    QStringList blocks;
    QStringList canned;
    QVariantList rects;
    for (QTextBlock block = m_transcript->document()->begin(); block.isValid(); block = block.next()) {
        blocks << block.text();
        if (const ChatLine* line = chatLineOf(block))
            canned << line->extractCanned();
        QTextCursor start(block);
        start.movePosition(QTextCursor::StartOfBlock);
        QTextCursor end(block);
        end.movePosition(QTextCursor::EndOfBlock);
        QList<QRect> found;
        QtUtils::getTextRects(m_transcript, start, end, found);
        QVariantList each;
        for (const QRect& rect : found)
            each << rect;
        rects << QVariant(each);
    }
    inspect->addMember(QStringLiteral("blocks"), blocks);
    inspect->addMember(QStringLiteral("canned"), canned);
    inspect->addMember(QStringLiteral("rects"), rects);
}

}  // namespace KvoTovani
