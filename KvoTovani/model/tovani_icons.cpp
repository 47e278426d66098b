/*
 * A path's first request builds its QIcon into a hash that lasts the whole run; later requests
 * return copies.
 */
#include "model/tovani_icons.h"

#include <QtCore/QHash>
#include <QtCore/QString>

namespace KvoTovani {

QIcon rowIcon(const char* path)
{
    static QHash<QString, QIcon> cache;
    const QString key = QString::fromLatin1(path);
    auto found = cache.find(key);
    if (found == cache.end())
        found = cache.insert(key, QIcon(key));
    return *found;
}

}  // namespace KvoTovani
