/*
 * Reads displayable content from an arbitrary QObject through a chain of qobject_casts, in which
 * the first matching class decides the result. The text and image functions fill only an output
 * that is still empty, so a value the caller brings in stays. The object label is built on the
 * text function, so the masking done in the plain-text helper reaches the label too. Property
 * reads go around that helper and therefore test for a secret field themselves.
 */
#include "widgets/qtutils_vdb_extract.h"

#include "core/qtutils_strings.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QDataWidgetMapper>
#include <QDrag>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QSplashScreen>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTextEdit>
#include <QWidget>

#include <cstring>

namespace QtUtils {

namespace {

constexpr int label_text_limit = 100;

// Anything but Normal counts as secret, so NoEcho and PasswordEchoOnEdit match as well as
// Password; null or an object of another class gives false.
bool isSecretField(QObject* object)
{
    const auto* edit = qobject_cast<QLineEdit*>(object);
    return edit && edit->echoMode() != QLineEdit::Normal;
}

QString extractHtml(QObject* object)
{
    if (auto* edit = qobject_cast<QTextEdit*>(object))
        return edit->toHtml();
    if (auto* item = qobject_cast<QGraphicsTextItem*>(object))
        return item->toHtml();
    return QString();
}

// The first class that matches ends the search even when its text is empty. A QTextEdit matches
// none of these casts, so it yields HTML only.
QString extractPlainText(QObject* object)
{
    if (auto* button = qobject_cast<QAbstractButton*>(object))
        return button->text();
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(object))
        return spin->text();
    if (auto* action = qobject_cast<QAction*>(object))
        return action->text();
    if (auto* clipboard = qobject_cast<QClipboard*>(object))
        return clipboard->text(QClipboard::Clipboard);
    if (auto* label = qobject_cast<QLabel*>(object))
        return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(object))
        return isSecretField(edit) ? QString::fromLatin1(secretMask) : edit->text();
    if (auto* box = qobject_cast<QMessageBox*>(object))
        return box->text();
    if (auto* bar = qobject_cast<QProgressBar*>(object))
        return bar->text();
    return QString();
}

QPixmap extractPicture(QObject* object)
{
    if (auto* clipboard = qobject_cast<QClipboard*>(object))
        return clipboard->pixmap(QClipboard::Clipboard);
    if (auto* drag = qobject_cast<QDrag*>(object))
        return drag->pixmap();
    if (auto* label = qobject_cast<QLabel*>(object))
        return label->pixmap();
    if (auto* splash = qobject_cast<QSplashScreen*>(object))
        return splash->pixmap();
    return QPixmap();
}

QIcon extractIcon(QObject* object)
{
    if (auto* button = qobject_cast<QAbstractButton*>(object))
        return button->icon();
    if (auto* action = qobject_cast<QAction*>(object))
        return action->icon();
    if (auto* menu = qobject_cast<QMenu*>(object))
        return menu->icon();
    if (auto* tray = qobject_cast<QSystemTrayIcon*>(object))
        return tray->icon();
    return QIcon();
}

}  // namespace

void vdbExtractText(QObject* object, QString& html, QString& text)
{
    if (!object)
        return;
    if (html.isEmpty())
        html = extractHtml(object);
    if (text.isEmpty())
        text = extractPlainText(object);
    // Mime data matches none of the casts in the helpers, so it is asked here, and only for what
    // is still empty.
    if (auto* mime = qobject_cast<QMimeData*>(object)) {
        if (html.isEmpty())
            html = mime->html();
        if (text.isEmpty())
            text = mime->text();
    }
}

void vdbExtractImage(QObject* object, QPixmap& picture, QIcon& icon)
{
    if (!object)
        return;
    // Picture and icon are looked up independently: a QLabel can give only a picture, a button
    // only an icon, and the other output stays null.
    if (picture.isNull())
        picture = extractPicture(object);
    if (icon.isNull())
        icon = extractIcon(object);
}

// The pointer is borrowed: the model keeps its owner, and the caller must not delete it.
QAbstractItemModel* vdbExtractModel(QObject* object)
{
    if (auto* model = qobject_cast<QAbstractItemModel*>(object))
        return model;
    // An item view without a model of its own reports none, not Qt's shared
    // empty placeholder.
    if (auto* view = qobject_cast<QAbstractItemView*>(object))
        return view->model();
    if (auto* box = qobject_cast<QComboBox*>(object))
        return box->model();
    if (auto* completer = qobject_cast<QCompleter*>(object))
        return completer->model();
    if (auto* mapper = qobject_cast<QDataWidgetMapper*>(object))
        return mapper->model();
    return nullptr;
}

QString vdbObjectLabel(QObject* object)
{
    if (!object)
        return QString();
    QStringList parts;
    // toUpper applies to the digits alone, so the prefix keeps its small x: an address of 7ffa10
    // reads 0x7FFA10.
    parts << QStringLiteral("0x") + QString::number(reinterpret_cast<quintptr>(object), 16).toUpper();
    parts << QStringLiteral("[%1]").arg(QString::fromLatin1(object->metaObject()->className()));
    if (!object->objectName().isEmpty())
        parts << QStringLiteral("name=\"%1\"").arg(object->objectName());
    if (auto* widget = qobject_cast<QWidget*>(object); widget && !widget->windowTitle().isEmpty())
        parts << QStringLiteral("title=\"%1\"").arg(widget->windowTitle());
    QString html;
    QString text;
    vdbExtractText(object, html, text);
    // Text wins over HTML, so the markup appears only for classes without plain text, such as
    // QTextEdit.
    if (!text.isEmpty())
        parts << QStringLiteral("text=\"%1\"").arg(shortenText(text, label_text_limit));
    else if (!html.isEmpty())
        parts << QStringLiteral("html=\"%1\"").arg(shortenText(html, label_text_limit));
    return join(parts, QStringLiteral(" "));
}

QVariant vdbPropertyValue(QObject* object, const char* name)
{
    if (!object)
        return QVariant();
    // Only the two properties that carry the typed content are masked; others, such as the echo
    // mode, read normally. The names are compared exactly, and name must not be null, as strcmp
    // would read through it.
    if (isSecretField(object) && (std::strcmp(name, "text") == 0 || std::strcmp(name, "displayText") == 0))
        return QString::fromLatin1(secretMask);
    // A name the object does not know gives an invalid QVariant.
    return object->property(name);
}

QUrl vdbShownUrl(const QUrl& url)
{
    QUrl shown = url;
    // Setting the mask unconditionally would make a URL without a password look as if it had one.
    // User info of u:pw becomes u:********, and the caller's URL stays untouched.
    if (!url.password().isEmpty())
        shown.setPassword(QString::fromLatin1(secretMask));
    return shown;
}

}  // namespace QtUtils
