/*
 * Passes telephony questions to one installed backend and runs the call dialog as a small state
 * machine. switchState() rebuilds the dialog's content for each state. call() leads from entering
 * to calling; the call object's signals then lead to ok(), which remembers the number and ends the
 * dialog, or to error(), from which retry() goes back to entering. Guarded pointers let the slots
 * notice widgets and calls that are already deleted.
 */
#include "widgets/qtutils_phone.h"

#include "core/qtutils_settings_gate.h"
#include "widgets/qtutils_persistent.h"
#include "widgets/qtutils_windows.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSizePolicy>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace QtUtils {

namespace {

const QString numbers_key = QStringLiteral("QtUtils::PhoneCallGui::numbers");

// The guarded pointer turns null when the dialog deletes itself, so a closed dialog is not brought
// to the front again.
QPointer<PhoneCallGui>& singleDialog()
{
    static QPointer<PhoneCallGui> dialog;
    return dialog;
}

// Returns a reference so that setPhoneBackend() can assign through it.
PhoneBackend*& installedBackend()
{
    static PhoneBackend* backend = nullptr;
    return backend;
}

}  // namespace

void setPhoneBackend(PhoneBackend* backend)
{
    installedBackend() = backend;
}

bool callsSupported()
{
    return installedBackend() && installedBackend()->callsSupported();
}

QMap<QString, QString> phoneDevices(const char* context)
{
    return installedBackend() ? installedBackend()->phoneDevices(context) : QMap<QString, QString>();
}

QString defaultPhoneDevice()
{
    return installedBackend() ? installedBackend()->defaultPhoneDevice() : QString();
}

PhoneCall* startPhoneCall(const QString& device, const QString& number)
{
    return installedBackend() ? installedBackend()->startPhoneCall(device, number) : nullptr;
}

void phoneCallGui(const char* context, QIcon icon, QString device, QString number, int maxNumbers, bool single)
{
    // A reference, so that the assignment at the end updates the shared pointer.
    QPointer<PhoneCallGui>& open = singleDialog();
    if (single && open) {
        putInFront(open);
        return;
    }
    // The dialog deletes itself on close, so no owner is kept. One opened without single is not
    // recorded, and a later single request opens its own.
    auto* dialog = new PhoneCallGui(context, icon, device, number, maxNumbers);
    if (single)
        open = dialog;
}

PhoneCallGui::PhoneCallGui(const char* context, QIcon icon, QString device, QString number, int maxNumbers)
    : m_context(context),
      m_device(device),
      m_number(number),
      m_maxNumbers(maxNumbers)
{
    setAttribute(Qt::WA_DeleteOnClose);
    // Must precede persistentState(), which stores the layout under this name and skips unnamed
    // widgets.
    setObjectName(QStringLiteral("QtUtils::PhoneCallGui"));
    setWindowTitle(translated("Phone call"));
    setWindowIcon(icon);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The size for a first use; persistentState() restores at once, so a saved geometry replaces
    // it.
    resize(400, 100);
    persistentState(this);
    // Needs the layout created above, because switchState() adds its content through layout().
    switchState(State::Entering);
    show();
}

QStringList PhoneCallGui::numbers() const
{
    QStringList result;
    // Putting the dialog's number first makes it win over its remembered repeat: number 2 with 1,
    // 2, 3 remembered gives 2, 1, 3.
    const QStringList candidates = QStringList{m_number} + settingsForReading()->value(numbers_key).toStringList();
    for (const QString& candidate : candidates) {
        // Tested before adding, so a limit of zero or less gives an empty list.
        if (result.size() >= m_maxNumbers)
            break;
        if (!candidate.isEmpty() && !result.contains(candidate))
            result.append(candidate);
    }
    return result;
}

void PhoneCallGui::ok()
{
    if (m_state != State::Calling)
        return;
    addNumber();
    // Deferred because this slot runs inside a signal of the call, which is itself deleted along
    // with the dialog.
    deleteLater();
}

void PhoneCallGui::error()
{
    // Outside the calling state the signal is ignored, so a call dropped by retry() cannot disturb
    // the entry of a number.
    if (m_state == State::Calling)
        switchState(State::Error);
}

void PhoneCallGui::retry()
{
    if (m_call)
        m_call->deleteLater();
    // m_number still holds the failed number, so numbers() offers it first again.
    switchState(State::Entering);
}

void PhoneCallGui::call()
{
    if (m_state != State::Entering || !m_numberBox)
        return;
    // Read before switchState(), which discards the combo box and shows m_number in its label.
    m_number = m_numberBox->currentText();
    // The state has to be Calling before the signals are connected, since ok() and error() do
    // nothing in other states.
    switchState(State::Calling);
    if (m_call)
        m_call->deleteLater();
    m_call = startPhoneCall(m_device, m_number);
    // Without a backend, or when it starts no call, the dialog goes straight to the error content,
    // where Retry is offered.
    if (!m_call) {
        switchState(State::Error);
        return;
    }
    connect(m_call, &PhoneCall::ok, this, &PhoneCallGui::ok);
    connect(m_call, &PhoneCall::error, this, &PhoneCallGui::error);
    // The call is not a child of the dialog, so this connection is what ends it when the dialog
    // goes.
    connect(this, &QObject::destroyed, m_call, &QObject::deleteLater);
}

void PhoneCallGui::phoneChanged(QString text)
{
    // The button is gone once the content has been replaced.
    if (m_callButton)
        m_callButton->setEnabled(!text.isEmpty());
}

void PhoneCallGui::switchState(State state)
{
    m_state = state;
    // The old content is deleted later, not here, because call() and retry() are run by a click on
    // a button inside it. Hiding it keeps it from showing until then.
    if (m_content) {
        layout()->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    auto* content = new QVBoxLayout(m_content);
    content->setSpacing(6);
    content->setContentsMargins(9, 9, 9, 9);
    layout()->addWidget(m_content);

    auto* buttons = new QDialogButtonBox;
    auto centred = [&](const char* text) {
        auto* label = new QLabel(translated(text).arg(m_number));
        // Plain text keeps a typed number from being read as rich text.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        content->addWidget(label);
    };
    switch (state) {
    case State::Entering: {
        auto* row = new QHBoxLayout;
        auto* label = new QLabel(translated("Phone &number:"));
        label->setTextFormat(Qt::PlainText);
        m_numberBox = new QComboBox;
        m_numberBox->setEditable(true);
        m_numberBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_numberBox->addItems(numbers());
        // With the text selected, typing replaces the offered number.
        m_numberBox->lineEdit()->selectAll();
        label->setBuddy(m_numberBox);
        row->addWidget(label);
        row->addWidget(m_numberBox);
        content->addLayout(row);
        content->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
        m_callButton = buttons->addButton(translated("Call"), QDialogButtonBox::AcceptRole);
        m_callButton->setDefault(true);
        connect(m_callButton, &QPushButton::clicked, this, &PhoneCallGui::call);
        QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
        cancel->setText(translated("Cancel"));
        connect(cancel, &QPushButton::clicked, this, &QWidget::close);
        connect(m_numberBox, &QComboBox::currentTextChanged, this, &PhoneCallGui::phoneChanged);
        connect(m_numberBox, &QComboBox::editTextChanged, this, &PhoneCallGui::phoneChanged);
        break;
    }
    case State::Calling: {
        centred("[]Calling <_arg _T=\"phone number\">%1</_arg>");
        QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
        cancel->setText(translated("Cancel"));
        connect(cancel, &QPushButton::clicked, this, &QWidget::close);
        break;
    }
    case State::Error: {
        centred("[]Error calling <_arg _T=\"phone number\">%1</_arg>");
        QPushButton* retry_button = buttons->addButton(QDialogButtonBox::Retry);
        retry_button->setText(translated("Retry"));
        retry_button->setDefault(true);
        connect(retry_button, &QPushButton::clicked, this, &PhoneCallGui::retry);
        QPushButton* close_button = buttons->addButton(QDialogButtonBox::Close);
        close_button->setText(translated("Close"));
        connect(close_button, &QPushButton::clicked, this, &QWidget::close);
        break;
    }
    }
    content->addWidget(buttons);
    // The signals were connected after the list was filled, so the button's first state is set
    // here; with no number to offer it starts disabled.
    if (state == State::Entering)
        phoneChanged(m_numberBox->currentText());
    // A child added to a dialog that is already visible stays hidden until shown.
    m_content->show();
}

void PhoneCallGui::addNumber()
{
    // numbers() reads the old list and puts the called number in front, so the stored list stays
    // most recent first and within m_maxNumbers. Without settings to change, nothing is
    // remembered.
    if (auto settings = settingsForChange())
        settings->setValue(numbers_key, numbers());
}

QString PhoneCallGui::translated(const char* text) const
{
    // m_context is the dialog's own copy, so the caller's string need not outlive the constructor.
    return QCoreApplication::translate(m_context.constData(), text);
}

}  // namespace QtUtils
