// QtUtils::StaticCompleter: keyboard handling of a fixed candidate list shown
// under a line edit. Down in the line edit moves into a non-empty list (row
// 0); in the list, Return or Enter picks the current entry (activated(text)),
// Escape, Left, Right and Space clear the selection and emit cancel(); moving
// the current entry emits highlighted(text). The owner fills the view's
// model, shows and hides the view, and answers the three signals.
//
// Down first emits entering() (a direct call), so that the owner can bring
// the list up to date with what was typed before the row is chosen.
//
// Set the view's model before constructing the completer: the completer
// listens to the selection model the view has then, and a model set later
// brings a new selection model that it does not hear.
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
    QPointer<QLineEdit> m_edit;
    QPointer<QAbstractItemView> m_view;
};

}  // namespace QtUtils
