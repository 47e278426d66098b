// KvoTovani::UserList: the supporter list - a button for the settings of the
// current connection, a button choosing flat or by-filter display, and the
// tree of KvoTovani::UserListModel. Selecting a supporter or chat row makes
// it the global selection (select()); a connection or filter row clears the
// selection's item; another list's selection clears this tree's.
//
// The display mode persists in the settings store under
// "KvoTovani::UserList::display" ("filters", else flat).
//
// Owns its form, menu and model (Qt children). GUI thread only; throws
// nothing.
#pragma once

#include "app/tovani_user_list_model.h"

#include <QtCore/QItemSelection>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>

class QMenu;
class Ui_TovaniUserList;

namespace QtUtils {
class VisualDebuggerInspect;
}

namespace KvoTovani {

class UserList : public QWidget {
    Q_OBJECT

public:
    explicit UserList(QWidget* parent = nullptr);
    ~UserList() override;

    // Ticks the mode's action, stores the setting and, when `rebuildNow`,
    // rebuilds the tree in that mode.
    void refresh_display_setting(UserListModel::Display display, bool rebuildNow);

    std::unique_ptr<Ui_TovaniUserList> m_ui;
    QPointer<QMenu> m_displayMenu;
    QPointer<UserListModel> m_model;
    int m_info_connection_id = -1;

public slots:
    void selected(QItemSelection selection);
    void deselectExcept(QWidget* widget);
    void displayFlat();
    void displayFilters();
    void retranslateUi();
    void refreshConnectionInfo();
    void connectionSettings();
    void qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect);
};

}  // namespace KvoTovani
