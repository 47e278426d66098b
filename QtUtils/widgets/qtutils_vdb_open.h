// Opening the live object inspector: enableVisualDebugger() installs one
// OpenVisualDebugger as an event filter on the application object (later
// calls do nothing; without an application object nothing is installed).
// The filter remembers the widget the mouse entered last; Ctrl+Shift+V
// pressed (exactly those modifiers) opens a new VisualDebugger on that widget
// and is consumed, also when no widget is remembered (then nothing opens).
// Every other event passes on. The filter lives until the process ends.
// GUI thread only; nothing throws into Qt's event loop.
#pragma once

#include <QObject>
#include <QPointer>

namespace QtUtils {

void enableVisualDebugger();

class OpenVisualDebugger : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QObject> m_entered;
};

}  // namespace QtUtils
