// Persisted layout of named windows, dialogs, tree views and splitters.
//
// persistentState(widget) attaches, by the widget's kind, one of the objects
// below as the widget's child (it dies with the widget). The object restores
// the saved layout at once and saves it again in the application's settings
// store under the widget's object name: "#geometry" for dialogs and main
// windows, "#state" for main windows (tool bars and docks, version 0) and
// splitters, "#columns" for tree views (a QList<QVariant> of one int per
// header section in logical order, a hidden section at the header's default
// size, in a QDataStream of version Qt 6.0). Changes are saved 100 ms after
// the first of a burst (one ThrottledSignal per object); a dialog or main
// window that is closed, and a dialog that finishes (OK and Cancel hide it
// without a close event), saves at once. A save finds the widget through a guarded pointer and writes
// nothing once it is gone; nothing is saved when the object is destroyed.
// Saved values that do not restore are ignored by Qt; column values that are
// not integers are skipped one by one.
//
// Ctrl+Shift+R (exactly those modifiers) released on a dialog or main window
// puts its layout on the clipboard as source lines joined by a blank: for a
// main window "restoreState(QByteArray::fromBase64(\"...\"));", then for both
// "restoreGeometry(QByteArray::fromBase64(\"...\"));".
//
// An unnamed or unsupported widget gets nothing and a debug line. GUI thread
// only; nothing throws except allocation failures.
#pragma once

#include "core/qtutils_throttled_signal.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

class QMainWindow;
class QSettings;
class QSplitter;
class QTreeView;
class QWidget;

namespace QtUtils {

void persistentState(QWidget* widget);

class PersistentStateQWidget : public QObject {
    Q_OBJECT

public:
    explicit PersistentStateQWidget(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    virtual void save_func(QSettings& settings);
    virtual void update_clipboard(QStringList& lines);

    QPointer<QWidget> m_widget;

private slots:
    void save();

private:
    ThrottledSignal m_throttle;
};

class PersistentStateQMainWindow : public PersistentStateQWidget {
    Q_OBJECT

public:
    explicit PersistentStateQMainWindow(QMainWindow* window);

protected:
    void save_func(QSettings& settings) override;
    void update_clipboard(QStringList& lines) override;
};

class PersistentStateQTreeView : public QObject {
    Q_OBJECT

public:
    explicit PersistentStateQTreeView(QTreeView* view);

private slots:
    void save();

private:
    QPointer<QTreeView> m_view;
    ThrottledSignal m_throttle;
};

class PersistentStateQSplitter : public QObject {
    Q_OBJECT

public:
    explicit PersistentStateQSplitter(QSplitter* splitter);

private slots:
    void save();

private:
    QPointer<QSplitter> m_splitter;
    ThrottledSignal m_throttle;
};

}  // namespace QtUtils
