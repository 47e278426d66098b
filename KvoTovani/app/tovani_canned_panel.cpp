#include "app/tovani_canned_panel.h"

#include "app/tovani_canned_buttons.h"
#include "app/tovani_canned_editor.h"
#include "app/tovani_chats_widget.h"
#include "core/qtutils_fonts.h"
#include "core/qtutils_model.h"
#include "core/qtutils_noneditable_model.h"
#include "core/qtutils_translations.h"
#include "core/qtutils_vdb_optin.h"
#include "model/tovani_canned_search.h"
#include "model/tovani_connections.h"

#include <QtCore/QMap>
#include <QtCore/QTimer>
#include <QtGui/QIcon>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

namespace KvoTovani {

namespace {

const QString pathSeparator = QStringLiteral(":");

template <class Layout>
Layout* tightLayout()
{
    auto* layout = new Layout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

}  // namespace

CannedSwitcher::CannedSwitcher(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(3, 3, 3, 3);
    auto* chooser = new QHBoxLayout;
    chooser->setContentsMargins(0, 0, 0, 0);
    m_label = new QLabel;
    m_combo = new QComboBox;
    m_label->setBuddy(m_combo);
    m_combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    m_combo->setModel(new QtUtils::NonEditableModel(m_combo));
    chooser->addWidget(m_label);
    chooser->addWidget(m_combo);
    column->addLayout(chooser);
    m_stack = new QStackedWidget;
    column->addWidget(m_stack);

    connect(&connections()->m_changed, &QtUtils::ThrottledSignal::signal, this, &CannedSwitcher::refresh);
    connect(m_combo, &QComboBox::currentIndexChanged, this, &CannedSwitcher::changeIndex);
    // The chat tabs exist only once the main window holding this panel is built.
    QTimer::singleShot(0, this, &CannedSwitcher::init);
    QtUtils::TrEngineTranslator::translateUi(this, true);
}

void CannedSwitcher::init()
{
    if (ChatsWidget* tabs = chatTabsOf(this))
        connect(tabs, &ChatsWidget::chatFocusChanged, this, &CannedSwitcher::chatFocusChanged);
    refresh();
}

void CannedSwitcher::refresh()
{
    Connections* registry = connections();
    const QList<int> ids = registry->connections();
    m_label->setVisible(ids.size() > 1);
    m_combo->setVisible(ids.size() > 1);

    QAbstractItemModel* rows = m_combo->model();
    QtUtils::synchronizeModel(rows, ids, QModelIndex(), Qt::UserRole, nullptr);
    for (int row = 0; row < rows->rowCount(); ++row) {
        const QModelIndex index = rows->index(row, 0);
        rows->setData(index, registry->niceNameForConnection(index.data(Qt::UserRole).toInt()), Qt::DisplayRole);
    }

    QList<int> missing = ids;
    for (int page = m_stack->count() - 1; page >= 0; --page) {
        auto* widget = qobject_cast<CannedWidget*>(m_stack->widget(page));
        if (!widget)
            continue;
        const int id = widget->connectionId();
        if (ids.contains(id)) {
            widget->setEnabled(registry->effectiveStatus(id, nullptr) != ConnectionState::Status::Offline);
            missing.removeAll(id);
        } else {
            m_stack->removeWidget(widget);
            widget->deleteLater();
        }
    }
    for (int id : missing)
        m_stack->addWidget(new CannedWidget(m_stack, id));

    if (m_combo->currentIndex() < 0 && m_combo->count() > 0)
        m_combo->setCurrentIndex(0);
    changeIndex();
}

void CannedSwitcher::changeIndex()
{
    const QVariant wanted = m_combo->currentData(Qt::UserRole);
    if (!wanted.isValid())
        return;
    for (int page = 0; page < m_stack->count(); ++page) {
        auto* widget = qobject_cast<CannedWidget*>(m_stack->widget(page));
        if (widget && widget->connectionId() == wanted.toInt()) {
            m_stack->setCurrentIndex(page);
            return;
        }
    }
}

void CannedSwitcher::chatFocusChanged()
{
    ChatsWidget* tabs = chatTabsOf(this);
    int connection = -1;
    QString chat;
    if (!tabs || !tabs->getFocusedChat(connection, chat))
        return;
    const int row = m_combo->findData(connection, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (row >= 0)
        m_combo->setCurrentIndex(row);
}

void CannedSwitcher::retranslateUi()
{
    m_label->setText(tr("&Connection:"));
}

CannedWidget::CannedWidget(QWidget* parent, int connectionId) : QWidget(parent), m_connection_id(connectionId)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    m_create = new QToolButton;
    m_create->setAutoRaise(true);
    m_create->setIcon(QIcon(QStringLiteral(":/tovani_icons/text.png")));
    m_create->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(m_create, &QToolButton::clicked, this, &CannedWidget::create);
    m_searchLabel = new QLabel;
    m_search = new QLineEdit;
    m_searchLabel->setBuddy(m_search);
    m_clear = new QPushButton;
    bar->addWidget(m_create);
    bar->addSpacing(9);
    bar->addWidget(m_searchLabel);
    bar->addWidget(m_search);
    bar->addWidget(m_clear);
    column->addLayout(bar);
    m_view = new CannedTextView(this, connectionId);
    column->addWidget(m_view);

    connect(m_search, &QLineEdit::textChanged, &m_throttle, &QtUtils::ThrottledSignal::emitSignal);
    connect(&m_throttle, &QtUtils::ThrottledSignal::signal, this, &CannedWidget::refreshSearch);
    connect(m_clear, &QPushButton::clicked, this, &CannedWidget::clearSearch);
    connect(m_search, &QLineEdit::textChanged, this, &CannedWidget::refreshEnabled);
    refreshEnabled();
    refreshSearch();
    QtUtils::TrEngineTranslator::translateUi(this, true);
}

void CannedWidget::refreshEnabled()
{
    m_clear->setEnabled(!m_search->text().isEmpty());
}

void CannedWidget::refreshSearch()
{
    m_view->setSearch(m_search->text());
}

void CannedWidget::clearSearch()
{
    m_search->clear();
    refreshEnabled();
    refreshSearch();
}

void CannedWidget::setSearch(QString search)
{
    m_search->setText(search);
}

void CannedWidget::create()
{
    ChatsWidget* tabs = chatTabsOf(this);
    cannedCreate(m_connection_id, tabs ? tabs->currentText() : QString());
}

void CannedWidget::retranslateUi()
{
    m_searchLabel->setText(tr("&Search:"));
    m_clear->setText(tr("&Clear"));
    m_create->setText(tr("&Create..."));
}

void CannedWidget::qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect)
{
    inspect->addMember(QStringLiteral("m_connection_id"), m_connection_id);
}

CannedTextView::CannedTextView(CannedWidget* parent, int connectionId)
    : QScrollArea(parent), m_connection_id(connectionId)
{
    setBackgroundRole(QPalette::Base);
    connect(&connections()->m_canned_changed, &QtUtils::ThrottledSignal::signal, this, &CannedTextView::rebuild);
    scheduleRebuild();
    QtUtils::TrEngineTranslator::translateUi(this, true);
}

void CannedTextView::setSearch(QString search)
{
    m_search = std::move(search);
    scheduleRebuild();
}

void CannedTextView::scheduleRebuild()
{
    if (m_rebuildScheduled)
        return;
    m_rebuildScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuildScheduled = false;
        rebuild();
    });
}

void CannedTextView::rebuild()
{
    if (QWidget* old = takeWidget())
        old->deleteLater();
    auto* inner = new QWidget(this);
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(3, 3, 3, 3);
    column->setSpacing(0);

    QList<CannedSearch::Result> results;
    CannedSearch(m_search, CannedSearch::SortBy::Score, {}).search(results, m_connection_id);
    if (results.isEmpty()) {
        column->addWidget(new QLabel(tr("No matches were found.")));
        column->setContentsMargins(9, 9, 9, 9);
    }

    QMap<QString, QList<int>> groups;
    for (int index = 0; index < results.size(); ++index)
        groups[cannedCategory(results.at(index).record).join(pathSeparator)].append(index);

    auto* panel = qobject_cast<CannedWidget*>(parentWidget());
    bool rowsDrawn = false;
    for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
        const QStringList parts = cannedCategory(group.key());
        const bool hasCategory = !parts.first().isEmpty();
        if (hasCategory) {
            if (rowsDrawn) {
                column->addSpacing(9);
                rowsDrawn = false;
            }
            auto* header = tightLayout<QHBoxLayout>();
            column->addLayout(header);
            for (int part = 0; part < parts.size(); ++part) {
                if (part > 0) {
                    auto* separator = new QLabel(pathSeparator);
                    separator->setFont(QtUtils::makeBold(separator->font()));
                    header->addWidget(separator);
                }
                const QString path = parts.mid(0, part + 1).join(pathSeparator);
                header->addWidget(new CategoryButton(m_connection_id, path, parts.at(part),
                                                     {CannedSearch::Type::Category, path}, panel));
            }
            header->addStretch();
        }
        auto* rows = new QVBoxLayout;
        column->addLayout(rows);
        for (int index : group.value()) {
            const CannedSearch::Result& result = results.at(index);
            auto* row = tightLayout<QHBoxLayout>();
            rows->addLayout(row);
            if (hasCategory)
                row->addSpacing(9);
            row->addWidget(new TextButton(m_connection_id, result.id, result.explanation));
            for (const QString& keyword : cannedKeywords(result.record))
                row->addWidget(new CategoryButton(m_connection_id, group.key(), keyword,
                                                  {CannedSearch::Type::Keyword, keyword}, panel));
            row->addStretch();
            rowsDrawn = true;
        }
    }

    inner->resize(inner->minimumSizeHint());
    setWidget(inner);
}

void CannedTextView::retranslateUi()
{
    rebuild();
}

void CannedTextView::qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect)
{
    inspect->addMember(QStringLiteral("m_connection_id"), m_connection_id);
    inspect->addMember(QStringLiteral("m_search"), m_search);
    CannedSearch search(m_search, CannedSearch::SortBy::Score, {});
    inspect->addNested(QStringLiteral("search"), search);
}

}  // namespace KvoTovani
