/*
 * Pairs a section tree with the pages it opens and carries their edits back to the data on OK.
 * newNode stores a page in m_nodes under a negative id that is also the type of its tree item, so
 * a change of selection leads through currentChanged to changeTo, which finds the page by that id
 * and swaps it into the panel. Edits stay in the pages until accept asks them to write, after
 * which the notification and connection settings are saved. Adding or removing a connection
 * changes the registry and the tree in the same call.
 */
#include "app/tovani_settings.h"

#include "ui_tovani_connection_settings.h"
#include "ui_tovani_settings.h"

#include "app/tovani_event_manager.h"
#include "app/tovani_phone.h"
#include "app/tovani_settings_connection.h"
#include "app/tovani_settings_events.h"
#include "app/tovani_settings_new_connection.h"
#include "app/tovani_settings_phone.h"
#include "app/tovani_settings_schedule.h"
#include "app/tovani_settings_server_records.h"
#include "app/tovani_settings_updates.h"
#include "core/qtutils_variant.h"
#include "core/qtutils_vdb_optin.h"
#include "model/tovani_connection.h"
#include "model/tovani_connection_status.h"
#include "model/tovani_connections.h"
#include "widgets/qtutils_windows.h"

#include <QtWidgets/QMessageBox>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

namespace KvoTovani {

SettingsSectionTree::SettingsSectionTree(QWidget* parent, bool branches) : QTreeWidget(parent), m_branches(branches) {}

void SettingsSectionTree::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const
{
    if (m_branches)
        QTreeWidget::drawBranches(painter, rect, index);
}

void SettingsSectionTree::qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect)
{
    inspect->addMember(QStringLiteral("m_branches"), m_branches);
}

Settings::Settings(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui_TovaniSettings>())
{
    m_ui->setupUi(this);
    m_ui->buttonBox->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(m_ui->buttonBox, &QDialogButtonBox::accepted, this, &Settings::accept);
    connect(m_ui->buttonBox, &QDialogButtonBox::rejected, this, &Settings::reject);

    m_tree = new SettingsSectionTree(nullptr, false);
    QtUtils::embedWidget(m_ui->sectionFrame, m_tree, 0);
    m_tree->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
    m_tree->setHeaderHidden(true);
    m_tree->setIconSize(QSize(24, 24));
    m_tree->setFocus();
    // changeTo adds pages to this layout without a null check, so the panel must have one.
    if (!m_ui->panel->layout())
        new QVBoxLayout(m_ui->panel);
    m_pageScroll = new QScrollArea(this);
    m_pageScroll->setFrameShape(QFrame::NoFrame);
    m_pageScroll->setWidgetResizable(true);
    // Only the height scrolls: every page fits the width of a small screen.
    m_pageScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pageScroll->setSizePolicy(m_ui->panel->sizePolicy());
    // replaceWidget hands back the layout item that held the panel, which the caller has to
    // delete; the panel itself lives on. The swap comes before setWidget, which reparents the
    // panel and so takes it out of the layout.
    delete layout()->replaceWidget(m_ui->panel, m_pageScroll);
    m_pageScroll->setWidget(m_ui->panel);

    for (int id : connections()->connections())
        addConnection(id);
    m_tree->addTopLevelItem(newNode(new EventsSettings, nullptr));
    // The caller is made first: it decides whether calls exist at all.
    phoneCaller();
    if (PhoneCaller::callsSupported())
        m_tree->addTopLevelItem(newNode(new PhoneSettings, nullptr));
    m_tree->addTopLevelItem(newNode(new UpdatesSettings, nullptr));

    connect(m_tree, &QTreeWidget::currentItemChanged, this, &Settings::currentChanged);
    connect(m_ui->removeConnection, &QPushButton::clicked, this, &Settings::removeConnection);
    connect(m_ui->newConnection, &QPushButton::clicked, this, qOverload<>(&Settings::newConnection));
    currentChanged();
}

Settings::~Settings() = default;

QTreeWidgetItem* Settings::newNode(SettingsPanel* page, QTreeWidgetItem* parent)
{
    // A page has no parent widget, so the link to its owner's destruction is what frees it.
    // Deleting a connection's page thereby deletes its child pages too.
    QObject* owner = this;
    if (parent) {
        if (SettingsPanel* parentPage = m_nodes.value(parent->type()))
            owner = parentPage;
    }
    connect(owner, &QObject::destroyed, page, &QObject::deleteLater);
    // The map is sorted, so firstKey is the smallest id: with -1 to -5 taken, the next is -6.
    // Entries stay in the map after their page is deleted, which keeps ids from being used twice.
    const int id = m_nodes.isEmpty() ? -1 : m_nodes.firstKey() - 1;
    m_nodes.insert(id, page);
    auto* item = parent ? new QTreeWidgetItem(parent, id) : new QTreeWidgetItem(id);
    item->setText(0, page->windowTitle());
    item->setIcon(0, page->windowIcon());
    return item;
}

QTreeWidgetItem* Settings::addConnection(int id)
{
    QTreeWidgetItem* top = newNode(new ConnectionSettings(id), nullptr);
    QTreeWidgetItem* account = newNode(new AccountSettings(id), top);
    newNode(new DScheduleSettings(id), top);
    newNode(new RemoteDesktopSettings(id), top);
    newNode(new DIntegrationSettings(id), top);
    m_tree->addTopLevelItem(top);
    // Has no effect on an item outside a tree, so it follows addTopLevelItem.
    top->setExpanded(true);
    return account;
}

void Settings::removeNode(QTreeWidgetItem* item)
{
    if (SettingsPanel* page = m_nodes.value(item->type()))
        page->deleteLater();
    delete item;
    currentChanged();
}

void Settings::currentChanged()
{
    QTreeWidgetItem* item = m_tree->currentItem();
    // Ids start at -1 and go down, so 0 matches no node and leaves the panel empty.
    changeTo(item ? item->type() : 0);
}

void Settings::changeTo(int id)
{
    QLayout* layout = m_ui->panel->layout();
    if (m_current) {
        m_current->hide();
        layout->removeWidget(m_current);
    }
    m_current = m_nodes.value(id);
    if (m_current) {
        layout->addWidget(m_current);
        m_ui->panel->setTitle(m_current->windowTitle());
        m_current->show();
        // With the horizontal bar off, a narrower area would cut the page. The vertical bar's
        // width is reserved even while it is hidden: a panel hint of 400 and a bar of 15 give 415.
        m_pageScroll->setMinimumWidth(m_ui->panel->minimumSizeHint().width() +
                                      m_pageScroll->verticalScrollBar()->sizeHint().width());
        showWholePage();
    } else {
        m_ui->panel->setTitle(QString());
    }
    m_ui->removeConnection->setEnabled(qobject_cast<AbstractConnectionSettings*>(m_current.data()) != nullptr);
}

void Settings::showWholePage()
{
    // The constructor gets here before the dialog is shown, when the viewport has no final size to
    // compare with.
    if (!isVisible())
        return;
    const QSize missing = m_ui->panel->minimumSizeHint() - m_pageScroll->viewport()->size();
    if (missing.width() <= 0 && missing.height() <= 0)
        return;
    // expandedTo drops negative parts, so the dialog grows but does not shrink: a hint of 500 x
    // 700 in a viewport of 520 x 600 misses -20 x 100, which adds 0 x 100.
    resize(size() + missing.expandedTo(QSize(0, 0)));
    QtUtils::fitInScreen(this);
}

void Settings::selectConnection(int id)
{
    for (int index = 0; index < m_tree->topLevelItemCount(); ++index) {
        QTreeWidgetItem* item = m_tree->topLevelItem(index);
        auto* page = qobject_cast<ConnectionSettings*>(m_nodes.value(item->type()));
        if (page && page->connectionId() == id) {
            m_tree->setCurrentItem(item);
            return;
        }
    }
}

void Settings::newConnection()
{
    QtUtils::showModalDeleteOnClose(new NewConnection(this, nullptr));
}

void Settings::newConnection(const QString& server)
{
    // NewConnection reads the string in its constructor and keeps no pointer to it, so the
    // caller's string need not outlive this call.
    QtUtils::showModalDeleteOnClose(new NewConnection(this, &server));
}

void Settings::newConnection(const Ui::TovaniConnectionSettings& form)
{
    // The order matters: the form is applied before the pages are built, because they fill their
    // fields from the connection, and the id that the status and the node need exists only after
    // registration.
    auto* status = new ConnectionStatus;
    auto* connection = new Connection(status);
    applyConnectionForm(form, connection);
    const int id = connections()->addConnection(connection, -1);
    status->setId(id);
    connections()->setStatus(id, ConnectionState::Status::Available);
    m_tree->setCurrentItem(addConnection(id));
}

void Settings::removeConnection()
{
    QTreeWidgetItem* item = m_tree->currentItem();
    ConnectionSettings* page = nullptr;
    // Climbs from a child page to the connection's own node. From a page such as "Events" it runs
    // off the top, and page ends as null.
    while (item && !(page = qobject_cast<ConnectionSettings*>(m_nodes.value(item->type()))))
        item = item->parent();
    if (!page)
        return;
    // Copied now, as removeNode deletes the item and schedules the page for deletion before the id
    // is used again.
    const int id = page->connectionId();
    const QString question = tr("[]Do you really want to remove connection <_arg _T=\"connection name\">%1</_arg>?")
                                 .arg(connections()->niceNameForConnection(id));
    if (QMessageBox::question(this, QString(), question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) !=
        QMessageBox::Yes)
        return;
    removeNode(item);
    connections()->removeConnection(id);
}

void Settings::accept()
{
    // Pages write first, since the saves below store what they have written. A page already
    // deleted reads as null and is skipped.
    for (const QPointer<SettingsPanel>& page : std::as_const(m_nodes)) {
        if (page)
            page->accept();
    }
    events()->saveSettings();
    connections()->saveSettings();
    connections()->refreshConnections();
    QDialog::accept();
}

void Settings::qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect)
{
    QList<int> ids = m_nodes.keys();
    inspect->addMember(QStringLiteral("m_nodes.keys()"), QtUtils_makeQVariant(ids));
    inspect->addMember(QStringLiteral("!!m_current"), !m_current.isNull());
}

}  // namespace KvoTovani
