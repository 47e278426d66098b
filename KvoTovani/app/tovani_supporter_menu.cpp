/*
 * Fills a menu with a connection's supporters, rebuilding it at each call so that it matches the
 * state at that moment.
 */
#include "app/tovani_supporter_menu.h"

#include "model/tovani_connection_state.h"
#include "model/tovani_icons.h"

#include "core/qtutils_strings.h"
#include "core/qtutils_text_bounds.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtGui/QAction>
#include <QtGui/QIcon>
#include <QtWidgets/QMenu>

namespace KvoTovani {

void makeSupporterMenu(QMenu* menu)
{
    menu->setStyleSheet(QStringLiteral("QMenu { menu-scrollable: 1; }"));
}

void fillSupporterMenu(QMenu* menu, const ConnectionState& state, bool escapeAmpersands)
{
    // Deletes the actions the menu owns, so callers must not keep pointers to earlier entries.
    menu->clear();
    QList<QString> users;
    state.getUsersSortedByName(users);
    // One icon shared by every entry.
    const QIcon icon = rowIcon(":/tovani_icons/supporter.png");
    for (const QString& user : users) {
        if (user == state.my_id)
            continue;
        const QString name = QtUtils::shownText(state.userName(user));
        // The data is the id, since the text may be bounded or escaped.
        menu->addAction(icon, escapeAmpersands ? QtUtils::buttonEscape(name) : name)->setData(user);
    }
}

}  // namespace KvoTovani
