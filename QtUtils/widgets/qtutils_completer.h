// QtUtils::StaticCompleter: keyboard handling of a fixed candidate list shown
// under a line edit. Down in the line edit moves into a non-empty list (row
// 0); in the list, Up, Down, Page Up and Page Down move the current entry
// (highlighted(text)), Return or Enter picks it (activated(text)) and Escape,
// Tab or Shift+Tab hand the keys back and emit cancel(). Every other key that edits text
// (letters, digits, Space, Backspace, Delete, Left, Right, Home, End, a
// paste...) hands the keys back and goes to the line edit, so that a look
// at the list never costs what is typed next; the list's own type-ahead
// never sees a key. The owner fills the view's model, shows and hides the
// view, and answers the signals.
//
// Handing the keys back clears the list's selection and puts the line
// edit's cursor where it was at Down (dropping a selection the owner made
// to show what a row would replace) unless the text changed since.
//
// Down first emits entering() (a direct call), so that the owner can bring
// the list up to date with what was typed before the row is chosen.
//
// A reset of the model while the list has the keys (a new search for the
// same text, a changed candidate) keeps them on the row of the same text;
// when that row is gone, and when removed rows leave no current row, the
// keys go back to the line edit.
//
// Set the view's model before constructing the completer: the completer
// listens to the selection model and the model the view has then, and a
// model set later is not heard.
//
// A child of the line edit; it also deletes itself when the view is
// destroyed, and reaches both through guarded pointers. GUI thread only;
// throws nothing.
#pragma once

#include <QModelIndex>
#include <QObject>
#include <QPointer>
#include <QString>

class QAbstractItemView;
class QKeyEvent;
class QLineEdit;

namespace QtUtils {

class StaticCompleter : public QObject {
    Q_OBJECT

public:
    StaticCompleter(QLineEdit* edit, QAbstractItemView* view);

signals:
    void activated(QString text);
    void highlighted(QString text);
    void cancel();
    void entering();

public slots:
    void currentChanged();
    void activated(QModelIndex index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Keys the list keeps; the rest belong to the line edit.
    static bool listKey(const QKeyEvent* event);
    void enter();
    void handBack();
    // After a reset or removal: the keys stay on the row they were on, or go
    // back.
    void rowsChanged();
    bool hasKeys() const;

    QPointer<QLineEdit> m_edit;
    QPointer<QAbstractItemView> m_view;
    // Down moved the keys into the list and the completer has not handed
    // them back since (they may have left by a click: see hasKeys()).
    bool m_inList = false;
    // The current row's text while the list has the keys.
    QString m_current;
    // The line edit's text and cursor at Down.
    QString m_textAtDown;
    int m_cursorAtDown = 0;
};

}  // namespace QtUtils
