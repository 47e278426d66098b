// What the live object inspector reads from an object of a known Qt class:
// its text or HTML, its picture or icon, its item model, the one-line label
// of its tree item and the text of a property value.
//
// A line edit whose echo mode is not Normal holds a secret: its text reads as
// secretMask everywhere here (label, text preview, the "text" and
// "displayText" properties), so opening the inspector never shows it. A URL
// with a password shows secretMask in its place.
//
// GUI thread only; the object may be null. Nothing throws except allocation
// failures.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QUrl>
#include <QVariant>

class QAbstractItemModel;
class QObject;

namespace QtUtils {

inline constexpr const char* secretMask = "********";

// The first non-empty HTML and text the object's class offers; empty when it
// offers none.
void vdbExtractText(QObject* object, QString& html, QString& text);
// The first picture and icon the object's class offers; null when none.
void vdbExtractImage(QObject* object, QPixmap& picture, QIcon& icon);
// The object itself when it is a model, else the model it shows; null when
// it shows none (an item view's empty placeholder counts as none).
QAbstractItemModel* vdbExtractModel(QObject* object);
// "0xADDRESS [Class] name="..." title="..." text="..."": the address in
// upper-case hexadecimal, then the parts that are not empty; the text (or,
// without one, the HTML) cut to 100 characters.
QString vdbObjectLabel(QObject* object);
// The property's value as the properties pane shows it, secrets masked.
QVariant vdbPropertyValue(QObject* object, const char* name);
// The URL with secretMask in place of its password, when it has one.
QUrl vdbShownUrl(const QUrl& url);

}  // namespace QtUtils
