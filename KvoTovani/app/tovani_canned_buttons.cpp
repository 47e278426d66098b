/*
 * Turns clicks and context menus on the panel's buttons into searches, inserted text and editor
 * dialogs. A category or keyword button builds a one-term query and passes it to the panel through
 * its setSearch signal; its menu leads to create, which opens the editor with the text typed in
 * the chat. A response button reads its record when built, for the text it shows and inserts, and
 * again when copied, while edit and remove pass on just the ids. The chat tabs are looked up
 * through the widget's parents at the moment of use.
 */
#include "app/tovani_canned_buttons.h"

#include "app/tovani_canned_editor.h"
#include "app/tovani_canned_panel.h"
#include "app/tovani_chats_widget.h"
#include "app/tovani_gui.h"
#include "core/qtutils_fonts.h"
#include "core/qtutils_strings.h"
#include "core/qtutils_vdb_optin.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_connections.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QIcon>
#include <QtGui/QPalette>
#include <QtWidgets/QMenu>

namespace KvoTovani {

namespace {

const QColor categoryColor(0, 102, 153);
const QColor keywordColor(0, 153, 0);

// The record of id as the connection's model holds it now; empty when the
// model or the id is gone.
QMap<QString, QString> currentRecord(int connectionId, const QString& id, bool& hasModel)
{
    // hasModel tells a lost connection from a lost response: both give an empty record, but only
    // the first makes a TextButton delete itself.
    const ConnectionState* state = connections()->connection_state(connectionId);
    hasModel = state != nullptr;
    return state ? state->canned.value(id) : QMap<QString, QString>();
}

QString typedText(const QWidget* widget)
{
    // Outside a main window nothing has been typed, so a new response starts with an empty text.
    ChatsWidget* tabs = chatTabsOf(widget);
    return tabs ? tabs->currentText() : QString();
}

QMenu* popupMenu(QWidget* owner)
{
    // The callers open the menu with popup(), which returns at once, so it has to live on the
    // heap. Qt hides a menu before it triggers the chosen action; deleteLater keeps the menu alive
    // until that action has run.
    auto* menu = new QMenu(owner);
    QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    return menu;
}

}  // namespace

ChatsWidget* chatTabsOf(const QWidget* widget)
{
    // The walk starts at the widget itself and goes on past window borders, since parentWidget()
    // does not stop at a dialog. A null widget ends it at once.
    for (const QWidget* each = widget; each; each = each->parentWidget()) {
        if (const auto* window = qobject_cast<const Gui*>(each))
            return window->getChatsWidget();
    }
    return nullptr;
}

CategoryButton::CategoryButton(int connectionId, QString category, const QString& text, CannedSearch::Term search,
                               CannedWidget* target)
    : m_category(std::move(category)), m_connection_id(connectionId), m_search(std::move(search))
{
    QPalette colors = palette();
    // The parameter search has been moved from by now, so the body may read only m_search.
    if (m_search.first == CannedSearch::Type::Keyword) {
        colors.setColor(QPalette::ButtonText, keywordColor);
    } else {
        colors.setColor(QPalette::ButtonText, categoryColor);
        setFont(QtUtils::makeUnderline(QtUtils::makeBold(font())));
    }
    setPalette(colors);
    setAutoRaise(true);
    setText(QtUtils::buttonEscape(text));
    // Two overloads share the name setSearch: the click calls the slot without arguments, and that
    // emits the signal carrying the query text, which is what the target receives.
    connect(this, &QToolButton::clicked, this, qOverload<>(&CategoryButton::setSearch));
    if (target)
        connect(this, qOverload<QString>(&CategoryButton::setSearch), target, &CannedWidget::setSearch);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &CategoryButton::menu);
}

void CategoryButton::setSearch()
{
    emit setSearch(CannedSearch({m_search}, CannedSearch::SortBy::Text, {}).toString(false));
}

void CategoryButton::menu(QPoint pos)
{
    const QString category = QtUtils::buttonEscape(m_category);
    const QString keyword = QtUtils::buttonEscape(m_search.second);
    // The wording must match what create() will fill in. A keyword button whose path is blank
    // names the keyword alone; one for "refund" under "Sales:EU" names both.
    QString text;
    if (m_search.first != CannedSearch::Type::Keyword)
        text = tr("[]<s/>Create new response in category <_arg _T=\"category\">%1</_arg>").arg(category);
    else if (!m_category.trimmed().isEmpty())
        text = tr("[]<s/>Create new response in category <_arg _T=\"category\">%1</_arg> with keyword "
                  "<_arg _T=\"keyword\">%2</_arg>")
                   .arg(category, keyword);
    else
        text = tr("[]<s/>Create new response with keyword <_arg _T=\"keyword\">%1</_arg>").arg(keyword);
    QMenu* menu = popupMenu(this);
    menu->addAction(QIcon(QStringLiteral(":/tovani_icons/text.png")), text, this, &CategoryButton::create);
    menu->popup(mapToGlobal(pos));
}

void CategoryButton::create()
{
    const QString text = typedText(this);
    if (m_search.first == CannedSearch::Type::Keyword)
        cannedCreateWithKeyword(m_connection_id, text, m_category, m_search.second);
    else
        cannedCreateWithCategory(m_connection_id, text, m_category);
}

void CategoryButton::qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect)
{
    inspect->addMember(QStringLiteral("m_connection_id"), m_connection_id);
    inspect->addMember(QStringLiteral("CannedSearch::toString(m_search, true)"),
                       CannedSearch::toString(m_search, true));
}

TextButton::TextButton(int connectionId, QString id, QString explain)
    : m_connection_id(connectionId), m_id(std::move(id)), m_explain(std::move(explain))
{
    bool hasModel = false;
    const QMap<QString, QString> record = currentRecord(m_connection_id, m_id, hasModel);
    // A constructor cannot delete its own object, so the button stays without text, click or menu
    // until the event loop removes it.
    if (!hasModel) {
        deleteLater();
        return;
    }
    m_text = cannedText(record);
    setText(QtUtils::buttonEscape(m_text));
    setAutoRaise(true);
    connect(this, &QToolButton::clicked, this, &TextButton::insertText);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &TextButton::menu);
}

void TextButton::insertText()
{
    if (ChatsWidget* tabs = chatTabsOf(this))
        tabs->insertTextAndFocus(m_text);
}

void TextButton::menu(QPoint pos)
{
    const char* context = "canned responses";
    QMenu* menu = popupMenu(this);
    menu->addAction(QIcon(QStringLiteral(":/tovani_icons/text.png")),
                    QCoreApplication::translate(context, "&Copy response"), this, &TextButton::create);
    menu->addAction(QIcon(QStringLiteral(":/tovani_icons/edit.png")),
                    QCoreApplication::translate(context, "&Edit response"), this, &TextButton::edit);
    menu->addAction(QIcon(QStringLiteral(":/tovani_icons/close.png")),
                    QCoreApplication::translate(context, "&Remove response"), this, &TextButton::remove);
    menu->popup(mapToGlobal(pos));
}

void TextButton::create()
{
    bool hasModel = false;
    // Read afresh, so the copy starts from the response as it is now and not from the text kept
    // when the button was built. The editor gives the copy an id of its own.
    const QMap<QString, QString> record = currentRecord(m_connection_id, m_id, hasModel);
    if (!hasModel) {
        deleteLater();
        return;
    }
    cannedCreate(m_connection_id, record);
}

void TextButton::edit()
{
    cannedEdit(m_connection_id, m_id);
}

void TextButton::remove()
{
    connections()->removeCanned(m_connection_id, m_id);
}

void TextButton::qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect)
{
    inspect->addMember(QStringLiteral("m_connection_id"), m_connection_id);
    inspect->addMember(QStringLiteral("m_id"), m_id);
    inspect->addMember(QStringLiteral("m_text"), m_text);
    inspect->addMember(QStringLiteral("m_explain"), m_explain);
}

}  // namespace KvoTovani
