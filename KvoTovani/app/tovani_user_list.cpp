/*
 * Ties the supporter tree to the program-wide selection and to the button that names the current
 * connection. A row selected in the tree goes through the model's getSelection to select(), and a
 * selection made elsewhere comes back through deselectExcept and clears the tree. Both paths, like
 * changes in the registry, end in refreshConnectionInfo, which works out the connection whose
 * settings the button opens. A change of display mode is stored first and then applied by
 * rebuilding the model.
 */
#include "app/tovani_user_list.h"

#include "ui_tovani_user_list.h"

#include "app/tovani_settings.h"
#include "model/tovani_connections.h"

#include "core/qtutils_strings.h"
#include "core/qtutils_translations.h"
#include "core/qtutils_vdb_optin.h"
#include "widgets/qtutils_windows.h"

#include <QtCore/QSettings>
#include <QtWidgets/QMenu>

namespace KvoTovani {

namespace {

const char* const displayKey = "KvoTovani::UserList::display";

}  // namespace

UserList::UserList(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui_TovaniUserList>())
{
    setObjectName(QStringLiteral("KvoTovani::UserList"));
    m_ui->setupUi(this);
    // A missing or unknown stored value gives the flat display.
    const auto display = settingsStore()->value(QLatin1String(displayKey)).toString() == QLatin1String("filters")
        ? UserListModel::Display::Filters
        : UserListModel::Display::Flat;

    m_displayMenu = new QMenu(this);
    m_displayMenu->addAction(m_ui->action_List_of_users);
    m_displayMenu->addAction(m_ui->actionCategorised_by_filters);
    m_ui->display->setMenu(m_displayMenu);
    connect(m_ui->display, &QToolButton::clicked, m_ui->display, &QToolButton::showMenu);

    // There is no model yet, so this only sets the ticks and the icon and writes the setting back;
    // the model receives the mode through its constructor.
    refresh_display_setting(display, false);

    connect(m_ui->connectionInfo, &QToolButton::clicked, this, &UserList::connectionSettings);
    connect(m_ui->action_List_of_users, &QAction::triggered, this, &UserList::displayFlat);
    connect(m_ui->actionCategorised_by_filters, &QAction::triggered, this, &UserList::displayFilters);

    m_ui->userList->header()->hide();
    // Every row is one line of text beside a small icon. With rows of one
    // height the view finds a row's place without asking the delegate for
    // every row above it, which a refresh of thousands of supporters would
    // do for each row it changes.
    m_ui->userList->setUniformRowHeights(true);
    m_model = new UserListModel(this, display);
    // setModel gives the view a new selection model, so the connection to selectionModel() below
    // has to come after it.
    m_ui->userList->setModel(m_model);

    connect(&connections()->m_changed, &QtUtils::ThrottledSignal::signal, this, &UserList::refreshConnectionInfo);
    connect(m_ui->userList, &QTreeView::activated, m_model, &UserListModel::activate);
    connect(m_ui->userList->selectionModel(), &QItemSelectionModel::selectionChanged, this, &UserList::selected);
    connect(select(), &Select::deselectExcept, this, &UserList::deselectExcept);

    QtUtils::TrEngineTranslator::translateUi(this, true);
}

// Defined here because the unique_ptr needs the complete form class to delete it, and the header
// only declares that class.
UserList::~UserList() = default;

void UserList::refresh_display_setting(UserListModel::Display display, bool rebuildNow)
{
    const bool filters = display == UserListModel::Display::Filters;
    m_ui->action_List_of_users->setChecked(!filters);
    m_ui->actionCategorised_by_filters->setChecked(filters);
    m_ui->display->setIcon(filters ? m_ui->actionCategorised_by_filters->icon() : m_ui->action_List_of_users->icon());
    // Without a store to write to, the mode still applies to the running program.
    if (auto settings = settingsStoreForChange())
        settings->setValue(QLatin1String(displayKey), UserListModel::displayToString(display));
    if (rebuildNow && m_model) {
        m_model->m_display = display;
        m_model->rebuild();
    }
}

void UserList::selected(QItemSelection selection)
{
    // Qt reports a new selection before it moves the current index, which refreshConnectionInfo
    // reads. Queuing the call lets it see the new row.
    QMetaObject::invokeMethod(this, &UserList::refreshConnectionInfo, Qt::QueuedConnection);
    // The signal passes only the newly selected rows, so a mere deselection arrives here as an
    // empty list.
    const QModelIndexList indexes = selection.indexes();
    if (indexes.isEmpty()) {
        select()->noneSelected(this);
        return;
    }
    Select::Type type = Select::Type::Supporter;
    int connection = -1;
    QString id;
    if (m_model && m_model->getSelection(indexes.first(), type, connection, id))
        select()->select(this, type, connection, id);
    else
        select()->selectUnknown(this);
}

void UserList::deselectExcept(QWidget* widget)
{
    QMetaObject::invokeMethod(this, &UserList::refreshConnectionInfo, Qt::QueuedConnection);
    // Clearing a selected row leads back into selected() with an empty selection. The list that
    // made the selection is left alone, or it would undo its own choice.
    if (widget != this)
        m_ui->userList->selectionModel()->clearSelection();
}

void UserList::displayFlat()
{
    refresh_display_setting(UserListModel::Display::Flat, true);
}

void UserList::displayFilters()
{
    refresh_display_setting(UserListModel::Display::Filters, true);
}

void UserList::retranslateUi()
{
    m_ui->retranslateUi(this);
    refreshConnectionInfo();
}

void UserList::refreshConnectionInfo()
{
    // A single connection has no row of its own in the tree, so it is used whatever row is
    // current. With several, the current row decides, and no current row gives -1.
    const QList<int> ids = connections()->connections();
    if (ids.size() == 1)
        m_info_connection_id = ids.first();
    else
        m_info_connection_id = m_model ? m_model->getConnection(m_ui->userList->currentIndex()) : -1;
    // With -1 the button is blank and connectionSettings does nothing.
    if (m_info_connection_id == -1) {
        m_ui->connectionInfo->setText(QString());
        m_ui->connectionInfo->setIcon(QIcon());
        return;
    }
    QString text;
    QIcon icon;
    connections()->connectionData(metaObject()->className(), m_info_connection_id, &text, &icon);
    m_ui->connectionInfo->setText(QtUtils::buttonEscape(text));
    m_ui->connectionInfo->setIcon(icon);
}

void UserList::connectionSettings()
{
    if (m_info_connection_id == -1)
        return;
    auto* settings = new Settings;
    QtUtils::showModalDeleteOnClose(settings);
    settings->selectConnection(m_info_connection_id);
}

void UserList::qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect)
{
    inspect->addMember(QStringLiteral("m_info_connection_id"), m_info_connection_id);
}

}  // namespace KvoTovani
