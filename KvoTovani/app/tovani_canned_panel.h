// The canned responses panel: the widget of the main window's canned dock.
//
// CannedSwitcher holds one CannedWidget page per configured connection (a
// chooser above them only when there are several), follows the registry's
// changes (a page disabled while its connection is offline, dropped when the
// connection is removed) and switches to the connection of the chat that
// gets the focus. CannedWidget is one connection's page: a create button, a
// search line and a CannedTextView, which shows the responses matching the
// search grouped under their category paths.
//
// A help desk may hold tens of thousands of responses, so the text view
// makes the rows of buttons only for the lines in view (and a view's height
// either side of it), as they scroll in: its inner widget is sized for all
// lines, which it places at heights worked out from the groups' line
// counts, and as wide as the widest row made so far. On a search change, a
// canned change or a change of language it makes the outline again (for
// every response that reads only the categories; the lines in view are
// read from the set) and keeps each made row whose line is the same as
// before, so one changed response makes one row. A new search shows its
// hits from the top; other changes keep the view where it was. While the
// view is hidden (another connection's page, a closed dock) it only notes
// that it must make the outline when shown.
//
// Each widget owns its children (Qt parents); a row that leaves the view is
// taken out of it at once and deleted from the event loop, since a slot of
// one of its buttons may be running. GUI thread only; nothing throws.
#pragma once

#include "core/qtutils_throttled_signal.h"
#include "model/tovani_canned_outline.h"
#include "model/tovani_canned_records.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QWidget>

#include <cstddef>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QResizeEvent;
class QShowEvent;
class QStackedWidget;
class QToolButton;

namespace QtUtils {
class VisualDebuggerInspect;
}

namespace KvoTovani {

class CannedTextView;

class CannedSwitcher : public QWidget {
    Q_OBJECT

public:
    explicit CannedSwitcher(QWidget* parent = nullptr);

public slots:
    void init();
    void refresh();
    void changeIndex();
    void chatFocusChanged();
    void retranslateUi();

private:
    QPointer<QLabel> m_label;
    QPointer<QComboBox> m_combo;
    QPointer<QStackedWidget> m_stack;
};

class CannedWidget : public QWidget {
    Q_OBJECT

public:
    CannedWidget(QWidget* parent, int connectionId);

    int connectionId() const { return m_connection_id; }

public slots:
    void refreshEnabled();
    void refreshSearch();
    void clearSearch();
    void setSearch(QString search);
    void create();
    void retranslateUi();
    void qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect);

private:
    // Passes typing on to the view at most once per 100 ms.
    QtUtils::ThrottledSignal m_throttle{100, false};
    int m_connection_id;
    QPointer<QLabel> m_searchLabel;
    QPointer<QLineEdit> m_search;
    QPointer<QPushButton> m_clear;
    QPointer<QToolButton> m_create;
    QPointer<CannedTextView> m_view;
};

class CannedTextView : public QScrollArea {
    Q_OBJECT

public:
    CannedTextView(CannedWidget* parent, int connectionId);

public slots:
    void setSearch(QString search);
    void rebuild();
    void retranslateUi();
    void qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // A row of buttons made for a line, with the record it was made from.
    struct Made {
        QPointer<QWidget> row;
        CannedRecord record;
    };

    // One rebuild for all the changes of one pass of the event loop.
    void scheduleRebuild();
    // Makes the rows of the lines in view that are not made yet, moves the
    // made ones that stay and drops the rest.
    void placeRows();
    QWidget* makeRow(const CannedOutline::Line& line);
    static void dropRow(QWidget* row);
    void dropMade();
    void measureRows();
    // The top of a line in the inner widget, and the first line whose
    // bottom is below y.
    int lineTop(size_t line) const;
    size_t lineBelow(int y) const;

    int m_connection_id;
    QString m_search;
    bool m_rebuildScheduled = false;
    // Set while hidden when the lines are out of date.
    bool m_stale = true;
    QPointer<QWidget> m_inner;
    QPointer<QLabel> m_noMatches;
    CannedOutline m_outline;
    // The query the made rows' explanations were written for.
    QString m_madeFor;
    // The top of each group's first line in the inner widget.
    std::vector<int> m_groupTops;
    // The widest row made since the query or the font changed.
    int m_widest = 0;
    // The made rows by line key: "h" and the path for a header, "r" and the
    // id for a response.
    QHash<QString, Made> m_made;
    // Pixel heights of the rows, from sample buttons in the view's font.
    int m_headerHeight = 0;
    int m_rowHeight = 0;
};

}  // namespace KvoTovani
