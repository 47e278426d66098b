// What rich text may load. Text from servers and visitors can name any file,
// device, pipe or address as an image or a style sheet, and Qt's documents
// and labels read such local names themselves (a name like /dev/zero never
// finishes). Only the program's own resources (":" and "qrc:" names) load;
// in place of any other stands one clear pixel, whatever was asked for: an
// empty answer makes the image handler load the path itself, and since a
// document caches resources by name alone, an empty style sheet would later
// serve as that empty image. As a style sheet the pixel is no text at all.
//
// QtUtils::OwnResourcesDocument is a text document that keeps to that rule;
// it notes whether its content asked for anything else. Owned by its
// creator. Reentrant, as Qt's text documents are: any thread, each
// document used by one thread at a time (the layout gate's workers import
// and lay out outside text in them); off the GUI thread Qt's image handler
// reads images as QImage, never as QPixmap, and the stand-in pixel is a
// QImage. A label that shows rich text, a widget, needs the GUI thread.
// Nothing here throws but allocation failures.
#pragma once

#include <QTextDocument>
#include <QUrl>
#include <QVariant>

namespace QtUtils {

// Whether the name is one of the program's own resources.
bool isOwnResource(const QUrl& name);
// What stands in for a resource that is not the program's own.
QVariant withheldResource();

class OwnResourcesDocument : public QTextDocument {
public:
    OwnResourcesDocument() = default;

    // Whether the content named something outside the program: a style
    // sheet asked for while parsing, or an image or background named in it.
    bool namesOutsideResources() const;

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    bool m_askedOutside = false;
};

// Whether the HTML names anything outside the program, as a label or
// document that shows it would load it.
bool namesOutsideResources(const QString& html);

}  // namespace QtUtils
