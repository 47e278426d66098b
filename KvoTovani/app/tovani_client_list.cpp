/*
 * Turns row selections in the tree into the program-wide selection and back. A selected row goes
 * from the selection model to selected(), which publishes its key through select(); when another
 * list publishes one, deselectExcept() clears the rows here. The close action works from that
 * shared selection, not from the view's rows, both when it is enabled and when it is triggered.
 * Each change signal from the registry runs changed(), which sets which columns show and whether
 * the action is enabled.
 */
#include "app/tovani_client_list.h"

#include "app/tovani_client_list_model.h"
#include "app/tovani_select.h"
#include "model/tovani_connections.h"

#include "core/qtutils_translations.h"
#include "widgets/qtutils_persistent.h"

#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QStyle>

namespace KvoTovani {

namespace {

// Room in the status column for "Chatting with: " and a supporter's full name,
// counted in average characters: a proportional font runs wider in names.
constexpr int statusCharacters = 36;

bool clientSelected(int& connection, QString& client)
{
    Select::Type type = Select::Type::Supporter;
    return select()->getSelection(type, connection, client) && type == Select::Type::Client;
}

}  // namespace

ClientList::ClientList(QWidget* parent) : QTreeView(parent)
{
    setObjectName(QStringLiteral("KvoTovani::ClientList"));
    m_model = new ClientListModel(this);
    setModel(m_model);
    setRootIsDecorated(false);
    setAlternatingRowColors(true);

    connect(&connections()->m_changed, &QtUtils::ThrottledSignal::signal, this, &ClientList::changed);
    connect(this, &QTreeView::activated, m_model, &ClientListModel::joinChat);
    // Must come after setModel(), which gives the view a new selection model; a connection made
    // earlier would watch the old one.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &ClientList::selected);
    connect(select(), &Select::deselectExcept, this, &ClientList::deselectExcept);

    m_closeAction = new QAction(this);
    // With Qt::ActionsContextMenu the context menu is built from the widget's own actions, so the
    // action has to be added to the view as well as created.
    addAction(m_closeAction);
    connect(m_closeAction, &QAction::triggered, this, &ClientList::closeClient);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    // The default width, before the widths the supporter chose are restored over it.
    header()->resizeSection(ClientListModel::StatusColumn,
                            fontMetrics().averageCharWidth() * statusCharacters +
                                style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this));
    QtUtils::persistentState(this);
    QTimer::singleShot(0, this, &ClientList::changed);
    QtUtils::TrEngineTranslator::translateUi(this, true);
}

void ClientList::selected(QItemSelection selection)
{
    const QModelIndexList indexes = selection.indexes();
    ConnectionClient client;
    // The argument holds only the newly selected cells, so it is empty when a selection is merely
    // cleared. That includes a clearing done by deselectExcept(), which is why noneSelected() is
    // told which view it came from.
    if (indexes.isEmpty() || !m_model->key(indexes.first(), client)) {
        m_closeAction->setEnabled(false);
        select()->noneSelected(this);
        return;
    }
    select()->select(this, Select::Type::Client, client.connection, client.client);
    m_closeAction->setEnabled(true);
}

void ClientList::deselectExcept(QWidget* widget)
{
    if (widget != this)
        selectionModel()->clearSelection();
}

void ClientList::selectClient(int connection, QString client)
{
    selectionModel()->clearSelection();
    const ConnectionClient wanted{connection, client};
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex index = m_model->index(row, 0);
        ConnectionClient key;
        if (m_model->key(index, key) && key == wanted) {
            // Changing the selection model is enough to publish the client, because selected()
            // runs from its signal.
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            return;
        }
    }
}

void ClientList::changed()
{
    header()->setSectionHidden(0, connections()->connections().size() < 2);
    header()->setSectionHidden(3, connections()->hideUrlAll());
    int connection = -1;
    QString client;
    m_closeAction->setEnabled(clientSelected(connection, client));
}

void ClientList::closeClient()
{
    int connection = -1;
    QString client;
    // The selection is read again here, since it may have changed after the action was enabled.
    if (clientSelected(connection, client))
        connections()->closeClient(connection, client);
}

void ClientList::retranslateUi()
{
    m_closeAction->setText(tr("Close chat"));
}

}  // namespace KvoTovani
