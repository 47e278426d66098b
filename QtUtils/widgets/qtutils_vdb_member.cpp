/*
 * Turns one named QVariant into the text, icon and children of a tree item. The text is collected
 * as parts and set once at the end, while containers recurse through addChild, so nested maps and
 * lists become nested subtrees. Cases are chosen by the type the variant stores, not by what it
 * could be converted to.
 */
#include "widgets/qtutils_vdb_member.h"

#include "core/qtutils_strings.h"
#include "widgets/qtutils_vdb_extract.h"

#include <QIcon>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QTreeWidgetItem>
#include <QUrl>

#include <utility>

namespace QtUtils {

namespace {

// Constructing the item with a parent appends it there and makes the parent its owner. The
// recursion ends at values that contain no further map, list or URL.
void addChild(QTreeWidgetItem* parent, const QString& name, const QVariant& value)
{
    vdbMemberExtract(new QTreeWidgetItem(parent), name, value);
}

// Expects a URL that has passed through vdbShownUrl, because authority, password and userInfo
// would otherwise each show the password.
void addUrlChildren(QTreeWidgetItem* item, const QUrl& url)
{
    const std::pair<const char*, QString> children[] = {
        {"authority", url.authority()},
        {"encodedQuery", url.query(QUrl::FullyEncoded)},
        {"errorString", url.errorString()},
        {"fragment", url.fragment()},
        {"host", url.host()},
        {"password", url.password()},
        {"path", url.path()},
        {"toLocalFile", url.toLocalFile()},
        {"userInfo", url.userInfo()},
        {"userName", url.userName()},
    };
    for (const auto& [name, value] : children)
        addChild(item, QString::fromLatin1(name), value);
}

}  // namespace

void vdbMemberExtract(QTreeWidgetItem* item, const QString& name, const QVariant& value)
{
    QStringList parts;
    if (!name.isEmpty())
        parts << QStringLiteral("{%1}").arg(name);

    // Icons and pixmaps also run into the default case below, where they convert to no text, so
    // the item shows the image beside its name.
    if (value.typeId() == QMetaType::QIcon)
        item->setIcon(0, value.value<QIcon>());
    else if (value.typeId() == QMetaType::QPixmap)
        item->setIcon(0, QIcon(value.value<QPixmap>()));

    switch (value.typeId()) {
    case QMetaType::Bool:
        parts << QStringLiteral("bool=%1").arg(value.toBool() ? 1 : 0);
        break;
    case QMetaType::Int:
    case QMetaType::LongLong:
        parts << QStringLiteral("int=%1").arg(value.toLongLong());
        break;
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        parts << QStringLiteral("uint=%1").arg(value.toLongLong());
        break;
    case QMetaType::Double:
        // The default precision keeps six significant digits: 1.23456789 reads float=1.23457.
        parts << QStringLiteral("float=%1").arg(value.toDouble(), 0, 'g');
        break;
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        parts << QStringLiteral("map_size=%1").arg(map.size());
        for (auto entry = map.cbegin(); entry != map.cend(); ++entry)
            addChild(item, entry.key(), entry.value());
        break;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        // A QStringList converts to a QVariantList here, so both types share the loop and each
        // string comes back through the QString case.
        const QVariantList list = value.toList();
        parts << QStringLiteral("list_size=%1").arg(list.size());
        for (qsizetype index = 0; index < list.size(); ++index)
            addChild(item, QString::number(index), list[index]);
        break;
    }
    case QMetaType::QString:
        parts << QStringLiteral("string=\"%1\"").arg(value.toString());
        break;
    case QMetaType::QUrl: {
        const QUrl url = vdbShownUrl(value.toUrl());
        // An invalid URL, the empty one included, adds neither text nor children, so only the name
        // is left.
        if (url.isValid()) {
            parts << QStringLiteral("url=\"%1\"").arg(url.toString());
            addUrlChildren(item, url);
        }
        break;
    }
    case QMetaType::QRect: {
        const QRect rect = value.toRect();
        // A rectangle at 10,20 that is 30 wide and 40 high gives two parts, pos=10,20 and
        // size=30x40.
        parts << QStringLiteral("pos=%1,%2").arg(rect.left()).arg(rect.top());
        parts << QStringLiteral("size=%1x%2").arg(rect.width()).arg(rect.height());
        break;
    }
    case QMetaType::QSize: {
        const QSize size = value.toSize();
        parts << QStringLiteral("size=%1x%2").arg(size.width()).arg(size.height());
        break;
    }
    default:
        if (const QString text = value.toString(); !text.isEmpty())
            parts << QStringLiteral("text=\"%1\"").arg(text);
        break;
    }
    item->setText(0, join(parts, QStringLiteral(" ")));
}

}  // namespace QtUtils
