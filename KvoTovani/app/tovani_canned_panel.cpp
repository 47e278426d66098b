/*
 * Shows each connection's canned responses as a searchable, scrolled list and makes widgets only
 * for the lines near the visible part. The switcher keeps one page per connection and follows the
 * focused chat; a page passes its search text to its view through a throttle. The view's rebuild
 * turns the set and the query into an outline and computes the top of each group, and placeRows
 * then makes, moves or drops rows as the view scrolls. Positions are pure arithmetic on two
 * measured heights, so heights, outline and group tops must belong together.
 */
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
#include "model/tovani_canned_set.h"
#include "model/tovani_connections.h"

#include <QtCore/QEvent>
#include <QtCore/QLatin1Char>
#include <QtCore/QStringList>
#include <QtCore/QTimer>
#include <QtGui/QIcon>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace KvoTovani {

namespace {

const QString pathSeparator = QStringLiteral(":");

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
    // The model is a child of the combo box and goes with it; refresh fills it.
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
    // Connected here and not in the constructor, because the tabs are found through the parents.
    if (ChatsWidget* tabs = chatTabsOf(this))
        connect(tabs, &ChatsWidget::chatFocusChanged, this, &CannedSwitcher::chatFocusChanged);
    refresh();
}

// Brings the combo box and the pages into line with the present connections, keeping pages that
// still fit, so their search texts survive. With ids 1 and 2 and pages for 2 and 3, page 3 goes,
// page 2 stays and a page for 1 is added.
void CannedSwitcher::refresh()
{
    Connections* registry = connections();
    const QList<int> ids = registry->connections();
    // With a single connection there is nothing to choose.
    m_label->setVisible(ids.size() > 1);
    m_combo->setVisible(ids.size() > 1);

    QAbstractItemModel* rows = m_combo->model();
    QtUtils::synchronizeModel(rows, ids, QModelIndex(), Qt::UserRole, nullptr);
    for (int row = 0; row < rows->rowCount(); ++row) {
        const QModelIndex index = rows->index(row, 0);
        rows->setData(index, registry->niceNameForConnection(index.data(Qt::UserRole).toInt()), Qt::DisplayRole);
    }

    QList<int> missing = ids;
    // Backwards, since removing a page shifts the index of those after it.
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
    // Needed even if the combo box's index did not change: when it did change above, the page for
    // it may not have existed yet.
    changeIndex();
}

void CannedSwitcher::changeIndex()
{
    const QVariant wanted = m_combo->currentData(Qt::UserRole);
    // The combo box is empty, so no page is wanted.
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
    // Without a focused chat the supporter's present choice stays, as it does when the chat's
    // connection is not listed.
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

    // Typing reaches the view only through the throttle, so not every keystroke rebuilds the list;
    // the Clear button is updated directly.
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
    // Clearing the field has started the throttle as well; the direct call spares the wait.
    refreshSearch();
}

void CannedWidget::setSearch(QString search)
{
    // Goes through the field, so a clicked category shows as an editable query and takes the same
    // path as a typed one. It replaces what was there.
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
    // The scroll area does not resize this widget by itself: rebuild and placeRows set its size.
    // The rows are placed by hand, and only the label for an empty result is in the layout.
    m_inner = new QWidget(this);
    auto* column = new QVBoxLayout(m_inner);
    column->setSpacing(0);
    m_noMatches = new QLabel;
    column->addWidget(m_noMatches);
    setWidget(m_inner);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &CannedTextView::placeRows);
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
        // Cleared before the rebuild, so that a request made during it schedules another one.
        // Requests that come before the timer fires share one rebuild.
        m_rebuildScheduled = false;
        rebuild();
    });
}

void CannedTextView::rebuild()
{
    // A hidden view only notes that it is out of date; showEvent catches up.
    if (!isVisible()) {
        m_stale = true;
        return;
    }
    m_stale = false;
    if (m_rowHeight == 0)
        measureRows();
    // The explanations of the made rows hold the query's terms.
    const bool newSearch = m_madeFor != m_search;
    if (newSearch) {
        dropMade();
        // The width belongs to the old hits. It grows again as placeRows makes rows for the new
        // ones.
        m_widest = 0;
    }
    m_madeFor = m_search;
    m_outline = CannedOutline(registryCanned(m_connection_id), m_search);

    const int margin = m_outline.isEmpty() ? 9 : 3;
    m_inner->layout()->setContentsMargins(margin, margin, margin, margin);
    m_noMatches->setVisible(m_outline.isEmpty());
    // The tops must be complete before the resize below, which can move a scroll bar and so call
    // placeRows. With margin 3, header height 20 and row height 18, a first group of two responses
    // starts at 3 and ends at 59; a second group with a header starts at 68, after the gap of 9.
    m_groupTops.clear();
    m_groupTops.reserve(m_outline.groups().size());
    int bottom = margin;
    for (const CannedOutline::Group& group : m_outline.groups()) {
        if (group.hasHeader() && group.firstLine > 0)
            bottom += 9;
        m_groupTops.push_back(bottom);
        bottom += (group.hasHeader() ? m_headerHeight : 0) + static_cast<int>(group.responses) * m_rowHeight;
    }
    if (m_outline.isEmpty())
        m_inner->resize(m_inner->minimumSizeHint());
    else
        m_inner->resize(m_widest, bottom + margin);
    // A new search shows its first hits, from the top; a changed response
    // leaves the view where the supporter had it.
    if (newSearch)
        horizontalScrollBar()->setValue(0);
    // Moving the scroll bar calls placeRows through valueChanged. If it is already at 0 no signal
    // comes, so the rows are placed directly.
    if (newSearch && verticalScrollBar()->value() != 0)
        verticalScrollBar()->setValue(0);
    else
        placeRows();
}

// The top of a line inside m_inner. In a group at 3 with header height 20 and row height 18, the
// header is at 3, the first response at 23 and the second at 41.
int CannedTextView::lineTop(size_t line) const
{
    const size_t number = m_outline.groupOf(line);
    const CannedOutline::Group& group = m_outline.groups()[number];
    const auto index = static_cast<int>(line - group.firstLine);
    if (!group.hasHeader())
        return m_groupTops[number] + index * m_rowHeight;
    return m_groupTops[number] + (index == 0 ? 0 : m_headerHeight + (index - 1) * m_rowHeight);
}

size_t CannedTextView::lineBelow(int y) const
{
    const auto after = std::upper_bound(m_groupTops.cbegin(), m_groupTops.cend(), y);
    if (after == m_groupTops.cbegin())
        return 0;
    const auto number = static_cast<size_t>(after - m_groupTops.cbegin()) - 1;
    const CannedOutline::Group& group = m_outline.groups()[number];
    int below = y - m_groupTops[number];
    size_t line = group.firstLine;
    if (group.hasHeader()) {
        if (below < m_headerHeight)
            return line;
        below -= m_headerHeight;
        ++line;
    }
    // Past the group's last line, the next group's first.
    return std::min(line + static_cast<size_t>(below / m_rowHeight), group.firstLine + group.lineCount());
}

void CannedTextView::placeRows()
{
    if (m_stale)
        return;
    // The lines of every response are read from the set: after a change
    // not yet rebuilt for, only a new outline can read them.
    if (!m_outline.canRead(registryCanned(m_connection_id))) {
        rebuild();
        return;
    }
    // A view's height either side of it too, so that a scroll by a page
    // meets made rows.
    const int page = viewport()->height();
    // Scrolled to 500 with a viewport of 300, this covers 200 to 1100.
    const int from = verticalScrollBar()->value() - page;
    const int to = verticalScrollBar()->value() + 2 * page;
    QHash<QString, Made> kept;
    for (size_t index = lineBelow(from); index < m_outline.size(); ++index) {
        const int top = lineTop(index);
        if (top >= to)
            break;
        const CannedOutline::Line line = m_outline.line(index);
        // The prefix keeps a header apart from a response whose id equals the header's path.
        const QString key = line.isHeader ? QLatin1Char('h') + line.path : QLatin1Char('r') + line.id;
        Made made = m_made.take(key);
        // The buttons take their texts when they are built, so a changed record needs a new row;
        // an unchanged one is only moved.
        if (made.row && made.record != line.record) {
            dropRow(made.row);
            made.row = nullptr;
        }
        if (!made.row)
            made = {makeRow(line), line.record};
        m_widest = qMax(m_widest, made.row->sizeHint().width());
        made.row->setGeometry(0, top, m_inner->width(), line.isHeader ? m_headerHeight : m_rowHeight);
        made.row->show();
        kept.insert(key, made);
    }
    // Rows in range were taken out of m_made above, so what is left has scrolled away.
    dropMade();
    m_made = std::move(kept);
    // A row wider than any before widens the whole list, and the rows already placed must follow.
    // The resize can change the scroll bars and lead back here, so m_made has to be complete
    // first.
    if (m_widest > m_inner->width()) {
        m_inner->resize(m_widest, m_inner->height());
        for (const Made& made : std::as_const(m_made))
            made.row->resize(m_widest, made.row->height());
    }
}

QWidget* CannedTextView::makeRow(const CannedOutline::Line& line)
{
    auto* row = new QWidget(m_inner);
    auto* items = new QHBoxLayout(row);
    items->setContentsMargins(3, 0, 3, 0);
    items->setSpacing(0);
    // The page becomes the target of the category and keyword buttons: a click on one sets its
    // search field.
    auto* panel = qobject_cast<CannedWidget*>(parentWidget());
    if (line.isHeader) {
        const QStringList parts = cannedCategory(line.path);
        for (int part = 0; part < parts.size(); ++part) {
            if (part > 0) {
                auto* separator = new QLabel(pathSeparator);
                separator->setFont(QtUtils::makeBold(separator->font()));
                items->addWidget(separator);
            }
            // Each part searches for the path up to itself: parts A, B and C give A, A:B and
            // A:B:C.
            const QString path = parts.mid(0, part + 1).join(pathSeparator);
            items->addWidget(
                new CategoryButton(m_connection_id, path, parts.at(part), {CannedSearch::Type::Category, path}, panel));
        }
    } else {
        // Responses under a category header are indented; those without a category have no header
        // to stand under.
        if (!line.path.isEmpty())
            items->addSpacing(9);
        const QString explanation = m_outline.search().explain(CannedSet::factsOf(line.record));
        items->addWidget(new TextButton(m_connection_id, line.id, explanation));
        for (const QString& keyword : cannedKeywords(line.record))
            items->addWidget(
                new CategoryButton(m_connection_id, line.path, keyword, {CannedSearch::Type::Keyword, keyword}, panel));
    }
    items->addStretch();
    return row;
}

void CannedTextView::dropRow(QWidget* row)
{
    if (!row)
        return;
    // The row leaves the list at once, but its deletion waits for the event loop, so it may be
    // dropped while one of its buttons is still handling an event.
    row->hide();
    row->setParent(nullptr);
    row->deleteLater();
}

void CannedTextView::dropMade()
{
    for (const Made& made : std::as_const(m_made))
        dropRow(made.row);
    m_made.clear();
}

void CannedTextView::measureRows()
{
    // Measures widgets that are never shown, so that any line's position can be computed without
    // making its row. The header height allows for both the bold category buttons and the
    // separators between them.
    const QString sample = QStringLiteral("Xg");
    QToolButton plain;
    plain.setAutoRaise(true);
    plain.setFont(font());
    plain.setText(sample);
    const CategoryButton bold(m_connection_id, QString(), sample, {CannedSearch::Type::Category, QString()}, nullptr);
    QLabel separator(pathSeparator);
    separator.setFont(QtUtils::makeBold(separator.font()));
    m_rowHeight = plain.sizeHint().height();
    m_headerHeight = qMax(bold.sizeHint().height(), separator.sizeHint().height());
}

void CannedTextView::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    if (m_stale)
        rebuild();
}

void CannedTextView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    placeRows();
}

void CannedTextView::changeEvent(QEvent* event)
{
    QScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // The rows and their measures are of the old font.
        m_rowHeight = 0;
        m_widest = 0;
        dropMade();
        scheduleRebuild();
    }
}

void CannedTextView::retranslateUi()
{
    m_noMatches->setText(tr("No matches were found."));
    // The search is unchanged, so rebuild would keep the rows with their old texts; dropping them
    // first has them made anew.
    dropMade();
    rebuild();
}

void CannedTextView::qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect)
{
    inspect->addMember(QStringLiteral("m_connection_id"), m_connection_id);
    inspect->addMember(QStringLiteral("m_search"), m_search);
    // Parsed afresh from the text, because the outline's own search can lag behind m_search until
    // the next rebuild.
    CannedSearch search(m_search, CannedSearch::SortBy::Score, {});
    inspect->addNested(QStringLiteral("search"), search);
}

}  // namespace KvoTovani
