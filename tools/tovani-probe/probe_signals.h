// TovaniProbe::SignalPrinter: prints every emission of an object's own
// signals (those its class declares beyond QObject's) as
// {"signal":NAME,"args":[...]}, arguments in the forms of probe_json.h.
//
// It connects directly, so lines come out in emission order on the emitting
// thread. Owned by the caller; it must outlive the observed object's last
// emission or be destroyed first (Qt then drops the connections). Setup on
// the observed object's thread; throws nothing but allocation.
#pragma once

#include <QtCore/QList>
#include <QtCore/QMetaMethod>
#include <QtCore/QObject>

namespace TovaniProbe {

class SignalPrinter : public QObject {
public:
    explicit SignalPrinter(QObject* observed);

    int qt_metacall(QMetaObject::Call call, int id, void** arguments) override;

private:
    QList<QMetaMethod> m_signals;
};

}  // namespace TovaniProbe
