// QtUtils::TextWidget: a rich-text view whose links never navigate inside it.
// Activating a link calls handleLink, whose default hands the link to
// QtUtils::openLink (http, https and mailto only, see core/qtutils_links.h);
// the view keeps its content. Subclasses (the details pane, the chat view)
// override handleLink for their own links and pass the rest on to the
// default. Owned by its Qt parent; GUI thread only; throws nothing.
#pragma once

#include <QTextBrowser>

namespace QtUtils {

class TextWidget : public QTextBrowser {
    Q_OBJECT

public:
    explicit TextWidget(QWidget* parent);

protected:
    virtual void handleLink(const QUrl& url);
    void doSetSource(const QUrl& url, QTextDocument::ResourceType type) override;
};

}  // namespace QtUtils
