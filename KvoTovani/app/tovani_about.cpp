/*
 * Builds the About text once, in the constructor, by putting the version line into a translated
 * HTML template; a click on one of its links then comes back through anchorClicked to openLink,
 * which hands the address to the system's opener.
 */
#include "app/tovani_about.h"

#include "ui_tovani_about.h"

#include "base/bruk_process.h"
#include "core/qtutils_app.h"

#include <QtCore/QDebug>
#include <QtCore/QUrl>

namespace KvoTovani {

About::About(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui_TovaniAbout>())
{
    m_ui->setupUi(this);
    connect(m_ui->buttonBox, &QDialogButtonBox::rejected, this, &QWidget::close);
    connect(m_ui->aboutText, &QTextBrowser::anchorClicked, this, &About::openLink);
    // The version stays a value of the text, so no translation can change it.
    const QString text =
        QCoreApplication::translate("TovaniAbout",
                                    "[output=html]<_arg _T=\"version\">%1</_arg><br/>"
                                    "Legal and licence information: <a href=\"https://www.quor.example/legal\" "
                                    "_T=\"license_link\">www.quor.example</a><br/>"
                                    "Help for Kvo Tovani is available <a "
                                    "href=\"https://www.quor.example/help?p=kvotovani&amp;v=2-0&amp;l=en&amp;f=html\" "
                                    "_TC=\"help_link\">here</a>")
            .arg(versionText().toHtmlEscaped());
    m_ui->aboutText->setHtml(text);
    layout()->setContentsMargins(6, 6, 6, 6);
}

// Defined here because the header only forward-declares Ui_TovaniAbout, and unique_ptr needs the
// complete type to delete the form.
About::~About() = default;

QString About::versionText()
{
    // One arg() call fills all three places, so a percent sign in the name or version is not taken
    // for a placeholder.
    return QStringLiteral("%1 %2 (%3)")
        .arg(QtUtils::applicationName(), QtUtils::applicationVersion(), QString::fromLatin1(app_rdate));
}

void About::customTranslateWidgetImage(void*) {}

void About::openLink(const QUrl& link)
{
    try {
        bruk::generic_open(link.toString().toStdString());
    } catch (...) {
        // A missing opener only means the page does not open.
        qDebug() << "Could not open" << link;
    }
}

}  // namespace KvoTovani
