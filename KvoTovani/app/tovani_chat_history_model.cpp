/*
 * Feeds a flat table of chats to Qt views, keeping the chats apart from the choice of which ones
 * show. setChats installs the chats and leaves the table empty; setRows then picks the visible
 * ones as ascending places in that list, and data looks each row up through its place. Row changes
 * are announced as removals and insertions, so rows that stay keep their selection when only a few
 * others change.
 */
#include "app/tovani_chat_history_model.h"

#include "model/tovani_icons.h"

#include "core/qtutils_strings.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>

#include <algorithm>
#include <utility>

namespace KvoTovani {

namespace {

// ColumnCount must stay last, since its value serves as the number of columns.
enum Column { TimeColumn, NameColumn, SupporterColumn, ColumnCount };

// A name longer than this is shortened for its cell: a server's record can
// hold megabytes, and the view lays out a cell's whole text to elide it.
constexpr int maxCellChars = 256;

// An empty text leaves the cell without a value, as an unset cell is.
QVariant cellText(const QString& text)
{
    return text.isEmpty() ? QVariant() : QVariant(QtUtils::shortenText(text, maxCellChars));
}

}  // namespace

ChatHistoryModel::ChatHistoryModel(QObject* parent)
    : QAbstractTableModel(parent),
      m_person(rowIcon(":/tovani_icons/person.png")),
      m_supporter(rowIcon(":/tovani_icons/supporter.png"))
{
}

void ChatHistoryModel::setChats(QList<Chat> chats)
{
    // The rows go first because they are indexes into the old list; a view reading a cell after
    // the swap could otherwise reach a wrong or absent chat.
    replaceRows({});
    m_chats = std::move(chats);
}

// The places must be ascending, without duplicates and valid in m_chats. With rows 1, 3, 5 and
// places 1, 4, 5 the count is two edits: 3 leaves and 4 arrives. The second pass then keeps 1,
// drops 3, inserts 4 before 5 and keeps 5.
void ChatHistoryModel::setRows(std::vector<int> places)
{
    // Both lists are ascending, so one walk through them finds the rows
    // that leave and the ones that arrive.
    int edits = 0;
    auto row = m_rows.cbegin();
    auto place = places.cbegin();
    // Counting stops one past the limit, as the exact number no longer matters then.
    while (edits <= maxRowEdits && (row != m_rows.cend() || place != places.cend())) {
        if (place == places.cend() || (row != m_rows.cend() && *row < *place)) {
            ++row;
            ++edits;
        } else if (row == m_rows.cend() || *place < *row) {
            ++place;
            ++edits;
        } else {
            ++row;
            ++place;
        }
    }
    if (edits > maxRowEdits) {
        replaceRows(std::move(places));
        return;
    }

    const auto wanted = [&places](int chat) { return std::binary_search(places.cbegin(), places.cend(), chat); };
    int at = 0;
    for (const int chat : places) {
        int dropped = 0;
        // Adjacent unwanted rows are gathered so that they leave under a single notice.
        while (at + dropped < rowCount() && !wanted(m_rows[static_cast<size_t>(at + dropped)]))
            ++dropped;
        if (dropped > 0) {
            beginRemoveRows({}, at, at + dropped - 1);
            m_rows.erase(m_rows.begin() + at, m_rows.begin() + at + dropped);
            endRemoveRows();
        }
        // The row now at this position is a wanted one, either this chat or a later one; a later
        // one means this chat is absent and belongs right here.
        if (at >= rowCount() || m_rows[static_cast<size_t>(at)] != chat) {
            beginInsertRows({}, at, at);
            m_rows.insert(m_rows.begin() + at, chat);
            endInsertRows();
        }
        ++at;
    }
    // Each place has its row by now, so whatever follows lies beyond the last place; with no
    // places at all, this removes every row.
    if (at < rowCount()) {
        beginRemoveRows({}, at, rowCount() - 1);
        m_rows.erase(m_rows.begin() + at, m_rows.end());
        endRemoveRows();
    }
}

void ChatHistoryModel::replaceRows(std::vector<int> places)
{
    // Removing and inserting, unlike a reset, tells the selection that its
    // rows left, so the views and the panel see the selection end.
    if (!m_rows.empty()) {
        beginRemoveRows({}, 0, rowCount() - 1);
        m_rows.clear();
        endRemoveRows();
    }
    // An empty list must skip this, since its last row would be -1, an invalid range for
    // beginInsertRows.
    if (!places.empty()) {
        beginInsertRows({}, 0, static_cast<int>(places.size()) - 1);
        m_rows = std::move(places);
        endInsertRows();
    }
}

void ChatHistoryModel::setHeaderLabels(const QStringList& labels)
{
    m_headerLabels = labels;
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

int ChatHistoryModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int ChatHistoryModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ChatHistoryModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Chat& chat = m_chats.at(m_rows[static_cast<size_t>(index.row())]);
    const bool text = role == Qt::DisplayRole || role == Qt::EditRole;
    switch (index.column()) {
    case TimeColumn:
        // The chat id is available in this column only, so callers must ask the row's first cell
        // for it.
        if (role == Qt::UserRole)
            return chat.chat;
        if (role == Qt::DecorationRole)
            return chat.client ? m_person : m_supporter;
        if (text) {
            // A missing or unreadable time leaves the cell blank instead of showing the epoch
            // date.
            bool number = false;
            const qint64 created = chat.record->value(QStringLiteral("createdTime")).toLongLong(&number);
            if (number)
                return QLocale().toString(QDateTime::fromSecsSinceEpoch(created), QLocale::ShortFormat);
        }
        return {};
    case NameColumn:
        return text ? cellText(chat.record->value(QStringLiteral("nick"))) : QVariant();
    case SupporterColumn:
        return text ? cellText(chat.record->value(QStringLiteral("supporter_nick"))) : QVariant();
    default:
        return {};
    }
}

QVariant ChatHistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Sections without a label fall through to the base class, which numbers them.
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::EditRole) && section >= 0 &&
        section < m_headerLabels.size())
        return m_headerLabels.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags ChatHistoryModel::flags(const QModelIndex&) const
{
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

}  // namespace KvoTovani
