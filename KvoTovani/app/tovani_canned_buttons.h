// The buttons of the canned responses panel. A CategoryButton stands for one
// part of a category path or one keyword: a click narrows the panel's search
// to it, its menu creates a response there. A TextButton stands for one
// response: a click puts its text into the focused chat's input, its menu
// copies, edits or removes the response.
//
// Buttons are rebuilt with the panel on every change, so each keeps copies
// of its ids and texts and looks the record up again when it acts. A
// TextButton whose connection has no model deletes itself later and shows
// nothing. Both are owned by the row layout's widget (Qt parent); the chat
// tabs are those of the main window the button sits in, none outside one.
//
// GUI thread only; nothing throws.
#pragma once

#include "model/tovani_canned_search.h"

#include <QtCore/QPoint>
#include <QtCore/QString>
#include <QtWidgets/QToolButton>

namespace QtUtils {
class VisualDebuggerInspect;
}

namespace KvoTovani {

class CannedWidget;
class ChatsWidget;

// The chat tabs of the main window that widget sits in; nullptr outside one.
ChatsWidget* chatTabsOf(const QWidget* widget);

class CategoryButton : public QToolButton {
    Q_OBJECT

public:
    // category: the path in which the menu creates responses; text: what
    // the button shows; search: the term a click searches for; target: the
    // panel whose search a click sets (none when null).
    CategoryButton(int connectionId, QString category, const QString& text, CannedSearch::Term search,
                   CannedWidget* target);

    const CannedSearch::Term& term() const { return m_search; }

signals:
    void setSearch(QString search);

public slots:
    void setSearch();
    void menu(QPoint pos);
    void create();
    void qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect);

private:
    QString m_category;
    int m_connection_id;
    CannedSearch::Term m_search;
};

class TextButton : public QToolButton {
    Q_OBJECT

public:
    TextButton(int connectionId, QString id, QString explain);

    const QString& id() const { return m_id; }
    const QString& responseText() const { return m_text; }

public slots:
    void insertText();
    void menu(QPoint pos);
    void create();
    void edit();
    void remove();
    void qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect);

private:
    int m_connection_id;
    QString m_id;
    QString m_text;
    QString m_explain;
};

}  // namespace KvoTovani
