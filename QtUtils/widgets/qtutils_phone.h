// Telephony: whether calls can be placed, the phone devices, and the dialog
// in which the user picks or types a number, calls it and sees its progress.
//
// The four free functions ask the installed PhoneBackend. This platform has
// none: without an installed backend callsSupported() is false,
// phoneDevices() is empty, defaultPhoneDevice() is "", and startPhoneCall()
// starts nothing, so a call placed in the dialog fails at once.
//
// PhoneCallGui: a dialog without parent that shows itself on creation and
// deletes itself when closed (taking its call object with it). States:
// entering the number, calling, error. The numbers offered are the dialog's
// number followed by the remembered ones (settings key
// "QtUtils::PhoneCallGui::numbers", most recent first), without empty
// entries or repeats, at most maxNumbers; a call that succeeds is remembered
// the same way. Its geometry persists ("QtUtils::PhoneCallGui#geometry").
// Texts are translated in the caller's context and shown as plain text.
//
// GUI thread only; nothing throws into Qt's event loop.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QIcon>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QComboBox;
class QPushButton;

namespace QtUtils {

// A call in progress; the backend emits ok() once the call is placed and
// error() when it fails.
class PhoneCall : public QObject {
    Q_OBJECT

signals:
    void ok();
    void error();
};

// A telephony layer; setPhoneBackend installs one (not owned, it must
// outlive its use) and null brings back this platform's answer: none.
class PhoneBackend {
public:
    virtual ~PhoneBackend() = default;
    virtual bool callsSupported() const = 0;
    virtual QMap<QString, QString> phoneDevices(const char* context) const = 0;
    virtual QString defaultPhoneDevice() const = 0;
    virtual PhoneCall* startPhoneCall(const QString& device, const QString& number) = 0;
};

void setPhoneBackend(PhoneBackend* backend);

bool callsSupported();
// Device id to label.
QMap<QString, QString> phoneDevices(const char* context);
QString defaultPhoneDevice();
// Starts a call to number on device; the caller owns the call object. Null
// when no call can be started (always, on this platform).
PhoneCall* startPhoneCall(const QString& device, const QString& number);

// Opens a dialog; with single, a single-use dialog that is still open is
// brought to the front instead.
void phoneCallGui(const char* context, QIcon icon, QString device, QString number, int maxNumbers, bool single);

class PhoneCallGui : public QDialog {
    Q_OBJECT

public:
    enum class State { Entering, Calling, Error };

    PhoneCallGui(const char* context, QIcon icon, QString device, QString number, int maxNumbers);

    State state() const { return m_state; }
    // The dialog's number first, then the remembered numbers, filtered.
    QStringList numbers() const;

public slots:
    void ok();
    void error();
    void retry();
    void call();
    void phoneChanged(QString text);

private:
    void switchState(State state);
    void addNumber();
    QString translated(const char* text) const;

    QByteArray m_context;
    QString m_device;
    QString m_number;
    int m_maxNumbers;
    State m_state = State::Entering;
    QPointer<QWidget> m_content;
    QPointer<QComboBox> m_numberBox;
    QPointer<PhoneCall> m_call;
    QPointer<QPushButton> m_callButton;
};

}  // namespace QtUtils
