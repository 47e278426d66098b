#include "widgets/qtutils_textwidget.h"

#include "core/qtutils_links.h"

namespace QtUtils {

TextWidget::TextWidget(QWidget* parent) : QTextBrowser(parent) {}

void TextWidget::handleLink(const QUrl& url)
{
    openLink(url);
}

void TextWidget::doSetSource(const QUrl& url, QTextDocument::ResourceType)
{
    handleLink(url);
}

}  // namespace QtUtils
