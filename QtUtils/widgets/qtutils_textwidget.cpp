/*
 * Sends resource requests that isOwnResource() declines to withheldResource(), and turns every
 * change of source into a handleLink() call, so the shown document stays in place.
 */
#include "widgets/qtutils_textwidget.h"

#include "core/qtutils_links.h"
#include "core/qtutils_text_resources.h"

namespace QtUtils {

TextWidget::TextWidget(QWidget* parent) : QTextBrowser(parent) {}

QVariant TextWidget::loadResource(int type, const QUrl& name)
{
    return isOwnResource(name) ? QTextBrowser::loadResource(type, name) : withheldResource();
}

void TextWidget::handleLink(const QUrl& url)
{
    openLink(url);
}

void TextWidget::doSetSource(const QUrl& url, QTextDocument::ResourceType)
{
    handleLink(url);
}

}  // namespace QtUtils
