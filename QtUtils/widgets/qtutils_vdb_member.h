// How the live object inspector shows one reported member: the item's text
// is "{name}" (when named) and a part for the value's type, joined by a
// blank; containers and URLs get child items, icons and pictures become the
// item's icon.
//
//   bool          bool=1 / bool=0
//   int, qint64   int=N
//   uint, quint64 uint=N, the value read as a signed 64-bit number
//   double        float=N ('g' format)
//   map           map_size=N, one child per entry in key order
//   list          list_size=N, children named 0, 1, ...
//   string        string="..."
//   URL           url="..." when valid, with ten string children ("authority",
//                 "encodedQuery", "errorString", "fragment", "host",
//                 "password", "path", "toLocalFile", "userInfo", "userName");
//                 a password shows as "********" throughout
//   QRect         pos=X,Y size=WxH
//   QSize         size=WxH
//   other         text="..." through QVariant::toString, when not empty
//
// GUI thread only; the item must not be null. Nothing throws except
// allocation failures.
#pragma once

#include <QString>
#include <QVariant>

class QTreeWidgetItem;

namespace QtUtils {

void vdbMemberExtract(QTreeWidgetItem* item, const QString& name, const QVariant& value);

}  // namespace QtUtils
