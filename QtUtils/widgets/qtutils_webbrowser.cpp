/*
 * Sets up the browser window and its address field, and wires Return and the toolbar actions to
 * slots whose bodies are empty. What still has an effect is open(), which fills the field, and the
 * busy pair, which locks it and changes the cursor.
 */
#include "widgets/qtutils_webbrowser.h"

#include <QHBoxLayout>
#include <QLineEdit>

namespace QtUtils {

WebBrowser::WebBrowser(QWidget* parent) : QMainWindow(parent)
{
    setupUi(this);
    auto* container = new QWidget;
    auto* layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addSpacing(9);
    m_address = new QLineEdit;
    layout->addWidget(m_address);
    layout->addSpacing(9);
    // The container was made without a parent; the toolbar takes it over here, and the address
    // field with it.
    toolbar->addWidget(container);

    connect(m_address, &QLineEdit::returnPressed, this, &WebBrowser::openLink);
    connect(action_Back, &QAction::triggered, this, &WebBrowser::back);
    connect(action_Forward, &QAction::triggered, this, &WebBrowser::forward);
    connect(action_Reload, &QAction::triggered, this, &WebBrowser::reload);
    connect(action_Stop, &QAction::triggered, this, &WebBrowser::stop);
}

bool WebBrowser::initialized() const
{
    return false;
}

void WebBrowser::back() {}

void WebBrowser::forward() {}

void WebBrowser::reload() {}

void WebBrowser::stop() {}

void WebBrowser::open(QString url)
{
    // Setting text from code does not emit returnPressed, so openLink() is not run.
    m_address->setText(url);
}

void WebBrowser::openLink() {}

void WebBrowser::busyStart()
{
    m_address->setEnabled(false);
    setCursor(Qt::BusyCursor);
}

void WebBrowser::busyStop()
{
    unsetCursor();
    m_address->setEnabled(true);
}

}  // namespace QtUtils
