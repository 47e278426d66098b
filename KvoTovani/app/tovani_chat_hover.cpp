/*
 * Follows the mouse over a text view and offers a menu for the chat line under it. The event
 * filter turns mouse events into a rectangle and a candidate text, set_rect() passes a changed
 * rectangle on through a throttled signal, and redraw() then shows the button or starts the
 * delayed hiding. A click copies the hovered candidate for the menu, whose entries hand that copy
 * and the connection to the free functions that create a canned response. A change of the
 * responses or the language marks the submenus stale, and fillMenu() refills them by that flag.
 */
#include "app/tovani_chat_hover.h"

#include "app/tovani_canned_editor.h"
#include "app/tovani_chat_line.h"
#include "app/tovani_chat_text_lookup.h"
#include "model/tovani_canned_search.h"
#include "model/tovani_connections.h"
#include "model/tovani_icons.h"

#include "core/qtutils_fonts.h"
#include "core/qtutils_strings.h"
#include "core/qtutils_translations.h"
#include "widgets/qtutils_text_rects.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QCursor>
#include <QtGui/QIcon>
#include <QtGui/QMouseEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolButton>

namespace KvoTovani {

namespace {

QIcon textIcon()
{
    return rowIcon(":/tovani_icons/text.png");
}

}  // namespace

ChatHover::ChatHover(QTextEdit* view, int connection)
    : QObject(view),
      m_connection(connection),
      m_view(view),
      m_cursor([] { return QCursor::pos(); })
{
    setObjectName(QStringLiteral("KvoTovani::ChatHover"));
    connect(&m_hover, &QtUtils::ThrottledSignal::signal, this, &ChatHover::redraw);
    // A scroll area's mouse events go to its viewport, so the filter sits there and gets positions
    // in viewport coordinates, as blockAt() expects.
    view->viewport()->installEventFilter(this);
    connect(view->document(), &QTextDocument::contentsChange, this, &ChatHover::onContentsChange);

    connect(&connections()->m_canned_changed, &QtUtils::ThrottledSignal::signal, this, &ChatHover::rebuildMenu);
    // Its parts take their texts as they are built.
    QtUtils::TrEngineTranslator::translateUi(this, false);
}

ChatHover::~ChatHover()
{
    // The view may already have deleted the button along with its viewport; the QPointer then
    // reads null.
    if (m_menu)
        m_menu->deleteLater();
    if (m_button)
        m_button->deleteLater();
}

QToolButton* ChatHover::button()
{
    if (m_button || !m_view)
        return m_button;
    m_button = new QToolButton(m_view->viewport());
    m_button->setObjectName(QStringLiteral("KvoTovani::ChatHover::button"));
    QPalette palette = m_button->palette();
    palette.setColor(QPalette::All, m_button->foregroundRole(), QColor(255, 0, 0, 255));
    palette.setColor(QPalette::All, QPalette::ButtonText, QColor(255, 0, 0, 255));
    m_button->setPalette(palette);
    m_button->setFont(QtUtils::makeUnderline(m_button->font()));
    m_button->setAutoRaise(true);
    // Without an explicit hide, a button built before the viewport is shown would appear together
    // with it, beside no line.
    m_button->hide();
    connect(m_button, &QToolButton::clicked, this, &ChatHover::showMenu);
    showTexts();
    return m_button;
}

QMenu* ChatHover::menu()
{
    if (m_menu)
        return m_menu;
    m_menu = new QMenu;
    m_menu->setObjectName(QStringLiteral("KvoTovani::ChatHover::menu"));
    m_create_action = m_menu->addAction(textIcon(), QString());
    connect(m_create_action, &QAction::triggered, this, &ChatHover::cannedCreate);
    connect(m_menu, &QMenu::aboutToShow, this, &ChatHover::fillMenu);
    showTexts();
    return m_menu;
}

void ChatHover::setCursorSource(CursorSource source)
{
    // The source must hold a callable: hideTimer() and showMenu() call it without a check.
    m_cursor = std::move(source);
}

void ChatHover::showTexts()
{
    if (m_button)
        m_button->setText(tr("Actions"));
    if (m_create_action)
        m_create_action->setText(tr("&Create canned response"));
}

void ChatHover::retranslateUi()
{
    showTexts();
    // The submenu titles are translated in fillMenu(), so a new language makes the submenus stale
    // too.
    rebuildMenu();
}

bool ChatHover::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // On a release, buttons() no longer includes the released button, so letting go of the
        // last one finds the line again without waiting for a move.
        if (mouse->buttons() == Qt::NoButton)
            set_rect_from_cursor(mouse->position().toPoint());
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::Leave:
    case QEvent::DragLeave:
        set_rect(QRect());
        break;
    default:
        break;
    }
    // The base class returns false, so the view still handles the event itself.
    return QObject::eventFilter(watched, event);
}

void ChatHover::onContentsChange(int position, int, int added)
{
    // The flag never goes back to false, so once it is set later changes skip the search. Only the
    // added text is searched: 5 characters added at 100 give the range 100 to 105.
    if (!m_hasFloats && m_view)
        m_hasFloats = hasFloatingObject(*m_view->document(), position, position + added);
}

QTextBlock ChatHover::blockAt(QPoint pos) const
{
    // Needs a live view, which set_rect_from_cursor() checks first. When the quick lookup yields
    // nothing, the view's own lookup decides.
    if (!m_hasFloats) {
        const std::optional<QTextBlock> block =
            topLevelBlockAt(*m_view->document(), documentPointOf(*m_view, pos), &m_blockHint);
        if (block)
            return *block;
    }
    const QTextCursor cursor = m_view->cursorForPosition(pos);
    return cursor.isNull() ? QTextBlock() : cursor.block();
}

void ChatHover::set_rect_from_cursor(QPoint pos)
{
    if (!m_view) {
        set_rect(QRect());
        return;
    }
    const QTextBlock block = blockAt(pos);
    const ChatLine* line = chatLineOf(block);
    if (!line) {
        set_rect(QRect());
        return;
    }
    QList<QRect> rects;
    QtUtils::getBlockTextRects(m_view, block, rects);
    if (rects.isEmpty()) {
        set_rect(QRect());
        return;
    }
    // Set even when the rectangle is unchanged and set_rect() returns early. The exits above keep
    // the old candidate, so a click before the button hides still acts on the line it was shown
    // for.
    m_hovered_candidate = line->extractCanned();
    set_rect(rects.last());
}

void ChatHover::set_rect(QRect rect)
{
    if (rect == m_rect)
        return;
    m_rect = rect;
    m_hover.emitSignal();
}

void ChatHover::redraw()
{
    if (!m_rect.isNull()) {
        if (!button())
            return;
        // The mouse is on a line again, so a pending hide is dropped.
        if (m_hide_timer)
            m_hide_timer->deleteLater();
        m_hide_timer = nullptr;
        m_button->resize(m_button->sizeHint());
        // The resize comes first because the height is used here. A rectangle at left 10, top 40,
        // 100 wide and 20 high has right() 109, so a button 24 high goes to x 118, y 40 + 10 - 12
        // = 38.
        m_button->move(m_rect.right() + 9, m_rect.top() + m_rect.height() / 2 - m_button->height() / 2);
        m_button->show();
        return;
    }
    // A timer already running is left alone, so another signal without a line does not postpone
    // the hiding.
    if (!m_button || m_hide_timer)
        return;
    m_hide_timer = new QTimer(this);
    m_hide_timer->setInterval(1000);
    connect(m_hide_timer, &QTimer::timeout, this, &ChatHover::hideTimer);
    m_hide_timer->start();
}

void ChatHover::hideTimer()
{
    // The timer repeats, so while the mouse rests on the button this check simply runs again at
    // the next tick.
    if (m_button && m_button->rect().contains(m_button->mapFromGlobal(m_cursor())))
        return;
    m_hovered_candidate.clear();
    if (m_button)
        m_button->hide();
    if (m_hide_timer)
        m_hide_timer->deleteLater();
    m_hide_timer = nullptr;
}

void ChatHover::showMenu()
{
    // popup() returns at once, and hideTimer() may clear the hovered candidate while the menu is
    // still open.
    m_menu_candidate = m_hovered_candidate;
    menu()->popup(m_cursor());
}

void ChatHover::fillSubmenu(QPointer<QMenu>& submenu, void (ChatHover::*create)(QString), const QStringList& texts,
                            const QString& title)
{
    if (submenu)
        submenu->clear();
    for (const QString& text : texts) {
        if (!submenu) {
            submenu = new QMenu(m_menu);
            submenu->setIcon(textIcon());
            m_menu->addMenu(submenu);
        }
        // The label is escaped, but the slot gets the text as it was listed.
        QAction* entry = submenu->addAction(QtUtils::buttonEscape(text));
        // One connection per entry, to this object: a signal mapper would
        // look its sender up among all the entries' connections as each entry
        // is deleted, which makes clearing thousands of them quadratic.
        connect(entry, &QAction::triggered, this, [this, create, text] { (this->*create)(text); });
    }
    // Comes after the loop, which may have just created the submenu; with no texts and no earlier
    // submenu there is nothing to title.
    if (submenu)
        submenu->setTitle(title);
}

void ChatHover::rebuildMenu()
{
    // A hidden menu just keeps the mark, so many changes in a row cost one refill at the next
    // opening.
    m_menuStale = true;
    if (m_menu && m_menu->isVisible())
        fillMenu();
}

void ChatHover::fillMenu()
{
    if (!m_menu || !m_menuStale)
        return;
    m_menuStale = false;
    fillSubmenu(m_category_menu, &ChatHover::cannedCreateWithCategory, cannedCategories(m_connection),
                tr("Create canned response in &category..."));
    fillSubmenu(m_keyword_menu, &ChatHover::cannedCreateWithKeyword, cannedKeywords(m_connection),
                tr("Create canned response with &keyword..."));
}

void ChatHover::cannedCreate()
{
    // The namespace is spelled out because the plain name would find this member instead of the
    // free function.
    KvoTovani::cannedCreate(m_connection, m_menu_candidate);
}

void ChatHover::cannedCreateWithCategory(QString category)
{
    KvoTovani::cannedCreateWithCategory(m_connection, m_menu_candidate, category);
}

void ChatHover::cannedCreateWithKeyword(QString keyword)
{
    KvoTovani::cannedCreateWithKeyword(m_connection, m_menu_candidate, keyword);
}

}  // namespace KvoTovani
