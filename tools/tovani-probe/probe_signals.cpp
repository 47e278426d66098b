/*
 * Prints the signals of any QObject without knowing its class at compile time. The constructor
 * connects each signal to a made-up slot index, and qt_metacall turns that index back into the
 * entry of m_signals that describes the signal.
 */
#include "probe_signals.h"

#include "probe_json.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QMetaType>
#include <QtCore/QVariant>

namespace TovaniProbe {

SignalPrinter::SignalPrinter(QObject* observed)
{
    const QMetaObject* meta = observed->metaObject();
    // Each observed signal gets one slot index of its own past QObject's,
    // which qt_metacall below answers; the moc declares none for this class.
    const int slotBase = QObject::staticMetaObject.methodCount();
    for (int index = QObject::staticMetaObject.methodCount(); index < meta->methodCount(); ++index) {
        const QMetaMethod method = meta->method(index);
        if (method.methodType() != QMetaMethod::Signal)
            continue;
        const int slot = slotBase + static_cast<int>(m_signals.size());
        // The entry is appended only when the connection succeeds, so slot numbers and list
        // positions stay in step.
        if (QMetaObject::connect(observed, index, this, slot, Qt::DirectConnection, nullptr))
            m_signals.append(method);
    }
}

int SignalPrinter::qt_metacall(QMetaObject::Call call, int id, void** arguments)
{
    // The base class takes off its own method count, which leaves the position in m_signals; a
    // negative id was handled there.
    id = QObject::qt_metacall(call, id, arguments);
    if (id < 0 || call != QMetaObject::InvokeMetaMethod)
        return id;
    if (id < m_signals.size()) {
        const QMetaMethod& method = m_signals.at(id);
        QJsonArray args;
        // arguments[0] is the place for a return value, so parameter i is at i + 1.
        for (int i = 0; i < method.parameterCount(); ++i)
            args.append(toJson(QVariant(method.parameterMetaType(i), arguments[i + 1])));
        writeLine(QJsonObject{{"signal", QString::fromLatin1(method.name())}, {"args", args}});
    }
    // A negative result tells Qt the call was handled: with three signals, id 2 gives -1.
    return id - static_cast<int>(m_signals.size());
}

}  // namespace TovaniProbe
