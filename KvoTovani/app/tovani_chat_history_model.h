// KvoTovani::ChatHistoryModel: the rows of the chat history list - some of
// the past chats of one retrieval, in their time order, in the columns
// Time, Name and Supporter. Column 0 holds the chat id under Qt::UserRole
// and the icon of a client's or a private chat.
//
// A row holds only the place of its chat in the list given to setChats();
// a cell's text is made from the chat's record when a view asks for it, so
// a rebuild of thousands of rows costs little more than one of a few.
// setRows() changes a few rows one by one, so the rows that stay keep their
// selection, and replaces all rows at once when many change.
//
// The records belong to the caller and must stay unchanged while setChats()
// holds them: empty the model (setChats({})) before changing them. Owned by
// its Qt parent. GUI thread only; throws nothing but std::bad_alloc.
#pragma once

#include <QtCore/QAbstractTableModel>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtGui/QIcon>

#include <vector>

namespace KvoTovani {

class ChatHistoryModel : public QAbstractTableModel {
    Q_OBJECT

public:
    struct Chat {
        QString chat;
        const QMap<QString, QString>* record;
        // The record names a client: not a private chat.
        bool client;
    };

    explicit ChatHistoryModel(QObject* parent);

    // Empties the rows, then takes the chats whose places setRows() names.
    void setChats(QList<Chat> chats);
    const QList<Chat>& chats() const { return m_chats; }
    // Makes the rows show the chats at `places` (ascending places in the
    // list of setChats()). Up to maxRowEdits rows that leave or arrive are
    // removed and inserted one run at a time; past that every row is removed
    // and the new ones inserted, as single-row edits in the middle of a long
    // list would move every row after them.
    void setRows(std::vector<int> places);
    void setHeaderLabels(const QStringList& labels);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Selectable and enabled, never editable, for every index.
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    static constexpr int maxRowEdits = 64;

private:
    void replaceRows(std::vector<int> places);

    QList<Chat> m_chats;
    std::vector<int> m_rows;
    QStringList m_headerLabels;
    QIcon m_person;
    QIcon m_supporter;
};

}  // namespace KvoTovani
