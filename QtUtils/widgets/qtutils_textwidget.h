// QtUtils::TextWidget: a rich-text view whose links never navigate inside it
// and whose documents load nothing but the program's own resources.
// Activating a link calls handleLink, whose default hands the link to
// QtUtils::openLink (http, https and mailto only, see core/qtutils_links.h);
// the view keeps its content. Subclasses (the details pane, the chat view)
// override handleLink for their own links and pass the rest on to the
// default. The HTML it shows may come from servers and visitors, so it loads
// only the program's own resources (core/qtutils_text_resources.h) and never
// opens a local file, device, pipe or network address. Owned by its Qt
// parent; GUI thread only; throws nothing.
#pragma once

#include <QTextBrowser>

namespace QtUtils {

class TextWidget : public QTextBrowser {
    Q_OBJECT

public:
    explicit TextWidget(QWidget* parent);

    QVariant loadResource(int type, const QUrl& name) override;

protected:
    virtual void handleLink(const QUrl& url);
    void doSetSource(const QUrl& url, QTextDocument::ResourceType type) override;
};

}  // namespace QtUtils
