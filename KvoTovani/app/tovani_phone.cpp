/*
 * Carries a number from a selection or a link to the call dialog. Watchers write the selected text
 * into the one caller's m_selection, callSelection() passes it to call(), and call() adds the
 * device and the remembered count from the settings. Links go the same way once their number is
 * unpacked.
 */
#include "app/tovani_phone.h"

#include "model/tovani_connections.h"

#include "widgets/qtutils_phone.h"

#include <QtCore/QSettings>
#include <QtCore/QUrlQuery>
#include <QtGui/QIcon>
#include <QtWidgets/QTextEdit>

#include <utility>

namespace KvoTovani {

namespace {

const QString deviceKey = QStringLiteral("PhoneCaller::device");
const QString rememberKey = QStringLiteral("PhoneCaller::remember_numbers");
const QString numberItem = QStringLiteral("number");

}  // namespace

bool PhoneCaller::callsSupported()
{
    return QtUtils::callsSupported();
}

bool PhoneCaller::canCall() const
{
    return callsSupported() && !currentDevice().isEmpty();
}

QString PhoneCaller::currentDevice() const
{
    // The default counts only while the key is absent. A device stored as empty stays empty, and
    // then canCall() is false and call() does nothing.
    return settingsStore()->value(deviceKey, QtUtils::defaultPhoneDevice()).toString();
}

void PhoneCaller::setCurrentDevice(const QString& device)
{
    // When no store is given for a change, the new device is dropped and reads go on returning the
    // old one.
    if (auto settings = settingsStoreForChange())
        settings->setValue(deviceKey, device);
}

int PhoneCaller::rememberNumbers() const
{
    return settingsStore()->value(rememberKey, 20).toInt();
}

void PhoneCaller::setRememberNumbers(int count)
{
    if (auto settings = settingsStoreForChange())
        settings->setValue(rememberKey, count);
}

bool PhoneCaller::isCallUrl(const QUrl& url)
{
    return url.scheme() == QLatin1String("phone");
}

QUrl PhoneCaller::callUrl(const QString& number)
{
    QUrl url;
    url.setScheme(QStringLiteral("phone"));
    QUrlQuery query;
    // Encoded first because QUrlQuery takes a plus sign as it stands: "+49 30" is stored as
    // "%2B49%2030", and the full decoding in call() brings it back.
    query.addQueryItem(numberItem, QString::fromLatin1(QUrl::toPercentEncoding(number)));
    url.setQuery(query);
    return url;
}

void PhoneCaller::call(const QString& number)
{
    const QString device = currentDevice();
    if (device.isEmpty())
        return;
    QtUtils::phoneCallGui("phone call", QIcon(QStringLiteral(":/tovani_icons/tovani.png")), device, number,
                          rememberNumbers(), true);
}

void PhoneCaller::call(const QUrl& url)
{
    if (isCallUrl(url))
        call(QUrlQuery(url).queryItemValue(numberItem, QUrl::FullyDecoded));
}

bool PhoneCaller::callSelection(bool force)
{
    // When forced, an empty selection is passed on too. True means that call() was reached, not
    // that a dialog opened.
    if (m_selection.isEmpty() && !force)
        return false;
    call(m_selection);
    return true;
}

void PhoneCaller::watchSelection(QTextEdit* view, std::function<QString()> selectedText)
{
    new SelectionWatcher(view, std::move(selectedText));
}

PhoneCaller* phoneCaller()
{
    static PhoneCaller* const one = new PhoneCaller;
    return one;
}

SelectionWatcher::SelectionWatcher(QTextEdit* view, std::function<QString()> selectedText)
    : m_view(view),
      m_selectedText(std::move(selectedText))
{
    connect(view, &QObject::destroyed, this, &QObject::deleteLater);
    connect(view, &QTextEdit::selectionChanged, this, &SelectionWatcher::updateSelection);
    connect(view, &QTextEdit::cursorPositionChanged, this, &SelectionWatcher::updateSelection);
}

void SelectionWatcher::updateSelection()
{
    // The view may be gone while the deleteLater() tied to its end is still pending; the QPointer
    // is null by then.
    if (!m_view)
        return;
    const QString text = m_selectedText ? m_selectedText() : m_view->textCursor().selectedText();
    // An emptied selection does not erase the number: select "555", click elsewhere, and "555" can
    // still be called.
    if (!text.isEmpty())
        phoneCaller()->m_selection = text;
}

}  // namespace KvoTovani
