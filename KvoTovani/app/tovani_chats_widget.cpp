#include "app/tovani_chats_widget.h"

#include "app/tovani_select.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_connections.h"

#include "core/qtutils_strings.h"

#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtWidgets/QTabBar>

namespace KvoTovani {

namespace {
const QString dataName = QStringLiteral("KvoTovani::ChatWidgetData");
}

ChatWidgetData::ChatWidgetData(int connection, const QString& chat) : connection_id(connection), id(chat)
{
    setObjectName(dataName);
}

ChatsWidget::ChatsWidget(QWidget* parent) : QTabWidget(parent)
{
    setObjectName(QStringLiteral("KvoTovani::ChatsWidget"));
    setMovable(true);
    setUsesScrollButtons(true);
    connect(this, &QTabWidget::currentChanged, &m_refresh, &QtUtils::ThrottledSignal::emitSignal);
    connect(&m_refresh, &QtUtils::ThrottledSignal::signal, this, &ChatsWidget::refresh);
    Connections* registry = connections();
    connect(&registry->m_changed, &QtUtils::ThrottledSignal::signal, this, &ChatsWidget::refresh);
    connect(registry, &Connections::chatJoined, this, &ChatsWidget::openChat);
    connect(registry, &Connections::chatJoinedBackground, this, &ChatsWidget::openChatNoFocus);
    connect(registry, &Connections::chatJoinedAlready, this, &ChatsWidget::focusChat);
    connect(registry, &Connections::chatLeft, this, &ChatsWidget::closeChat);
    m_refresh.emitSignal();
}

ChatWidgetData* ChatsWidget::dataAt(int index) const
{
    QWidget* page = widget(index);
    return page ? page->findChild<ChatWidgetData*>(dataName, Qt::FindDirectChildrenOnly) : nullptr;
}

int ChatsWidget::indexOf(int connection, const QString& chat) const
{
    for (int index = 0; index < count(); ++index) {
        const ChatWidgetData* chatData = dataAt(index);
        if (chatData && chatData->connection_id == connection && chatData->id == chat)
            return index;
    }
    return -1;
}

bool ChatsWidget::getFocusedChat(int& connection, QString& chat) const
{
    const ChatWidgetData* chatData = dataAt(currentIndex());
    if (!chatData)
        return false;
    connection = chatData->connection_id;
    chat = chatData->id;
    return true;
}

bool ChatsWidget::tryLeaveCurrentChat()
{
    if (currentIndex() < 0)
        return false;
    leaveCurrentChat();
    return true;
}

QString ChatsWidget::currentText() const
{
    return {};
}

void ChatsWidget::insertTextAndFocus(QString) {}

void ChatsWidget::findOrCreate(int connection, const QString& chat, bool focus)
{
    if (indexOf(connection, chat) >= 0)
        return;
    auto* page = new QWidget;
    auto* chatData = new ChatWidgetData(connection, chat);
    chatData->setParent(page);
    connect(chatData, &QObject::destroyed, page, &QObject::deleteLater);
    addTab(page, QStringLiteral("..."));
    if (focus)
        focusChat(connection, chat);
}

void ChatsWidget::openChat(int connection, QString chat)
{
    findOrCreate(connection, chat, true);
}

void ChatsWidget::openChatNoFocus(int connection, QString chat)
{
    findOrCreate(connection, chat, false);
}

void ChatsWidget::focusChat(int connection, QString chat)
{
    focusChatTab(indexOf(connection, chat));
}

void ChatsWidget::focusChatTab(int index)
{
    if (index < 0)
        return;
    setCurrentIndex(index);
}

void ChatsWidget::closeChat(int connection, QString chat)
{
    const int index = indexOf(connection, chat);
    if (index < 0)
        return;
    dataAt(index)->deleteLater();
    removeTab(index);
    m_refresh.emitSignal();
}

void ChatsWidget::leaveCurrentChat()
{
    int connection = -1;
    QString chat;
    if (getFocusedChat(connection, chat))
        connections()->leaveChat(connection, chat);
}

void ChatsWidget::refresh()
{
    for (int index = 0; index < count(); ++index) {
        const ChatWidgetData* chatData = dataAt(index);
        const ConnectionState* state = chatData ? connections()->connection_state(chatData->connection_id) : nullptr;
        if (!state)
            continue;
        QString title;
        QIcon icon;
        QColor color;
        state->getChatData(metaObject()->className(), chatData->id, title, &icon, &color, nullptr);
        setTabText(index, QtUtils::buttonEscape(title));
        setTabIcon(index, icon);
        tabBar()->setTabTextColor(index, color);
    }
    int connection = -1;
    QString chat;
    const bool focused = getFocusedChat(connection, chat);
    const QString key = focused ? QStringLiteral("%1:%2").arg(connection).arg(chat) : QString();
    if (key == m_last_focus)
        return;
    if (focused)
        select()->select(this, Select::Type::OpenChat, connection, chat);
    m_last_focus = key;
    emit chatFocusChanged();
    m_refresh.emitSignal();
}

void ChatsWidget::moveCurrentTab(int how)
{
    const int current = currentIndex();
    const int last = count() - 1;
    if (current < 0)
        return;
    int place = -1;
    if (how == -2 && current > 0)
        place = 0;
    else if (how == -1 && current > 0)
        place = current - 1;
    else if (how == 1 && current < last)
        place = current + 1;
    else if (how == 2 && current < last)
        place = last;
    if (place < 0)
        return;
    QWidget* page = widget(current);
    const QString label = tabText(current);
    removeTab(current);
    focusChatTab(insertTab(place, page, label));
}

}  // namespace KvoTovani
