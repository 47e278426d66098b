// KvoTovani::PhoneCaller: the console's entry to telephony - the text last
// selected in a watched text view (the number to call), the phone device and
// the count of remembered numbers in the settings store ("PhoneCaller::device",
// "PhoneCaller::remember_numbers", read on every use), and the "phone" links
// ("phone:?number=NUMBER") of the details pane. A call opens the phone-call
// dialog of QtUtils; with no device set nothing opens.
//
// KvoTovani::SelectionWatcher: ties one text view to the phone caller; it
// ends with its view. On each change of the view's selection it reads the
// selected text, through the reader given where the view selects more
// than its cursor holds.
//
// phoneCaller() makes the one caller on first use and never destroys it.
// GUI thread only; throws nothing.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <functional>

class QTextEdit;

namespace KvoTovani {

class PhoneCaller : public QObject {
    Q_OBJECT

public:
    static bool callsSupported();
    bool canCall() const;
    QString currentDevice() const;
    void setCurrentDevice(const QString& device);
    int rememberNumbers() const;
    void setRememberNumbers(int count);

    // A phone link: the scheme is exactly "phone".
    static bool isCallUrl(const QUrl& url);
    static QUrl callUrl(const QString& number);

    void call(const QString& number);
    // A phone link calls its number; any other URL is ignored.
    void call(const QUrl& url);
    // Calls the remembered selection when there is one, or when forced.
    bool callSelection(bool force);
    static void watchSelection(QTextEdit* view, std::function<QString()> selectedText = {});

    QString m_selection;
};

PhoneCaller* phoneCaller();

class SelectionWatcher : public QObject {
    Q_OBJECT

public:
    SelectionWatcher(QTextEdit* view, std::function<QString()> selectedText);

public slots:
    void updateSelection();

private:
    QPointer<QTextEdit> m_view;
    std::function<QString()> m_selectedText;
};

}  // namespace KvoTovani
