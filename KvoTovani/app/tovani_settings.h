// KvoTovani::Settings: the settings dialog. A section tree on the left holds
// one node per page - each connection's page with its four child pages, then
// "Events", "Phone" (where calls are supported) and "Updates" - and the
// group box on the right shows the page of the current node; a page taller
// than the dialog can grow to on its screen scrolls, and OK and Cancel stay
// in view. OK applies
// every page (the newest node first), saves the notification and connection
// settings and refreshes the connections. Adding a connection ("New
// connection") and removing one act on the registry at once, whatever
// becomes of the dialog.
//
// Node ids are the tree items' types: -1 for the first node, then one below
// the smallest id so far; an id is never reused within one dialog.
//
// KvoTovani::SettingsSectionTree: the section tree; without branches it
// draws no branch decorations.
//
// Ownership: made without a parent (the main window may be given as one) and
// shown with QtUtils::showModalDeleteOnClose, so it deletes itself when
// closed. Pages are not its children: a top-level node's page is deleted
// later when the dialog is destroyed, a child node's page when its parent
// node's page is. m_nodes and m_current only guard them. GUI thread only;
// nothing throws.
#pragma once

#include "app/tovani_settings_panel.h"

#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QDialog>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QTreeWidget>

#include <memory>

class Ui_TovaniSettings;

namespace Ui {
class TovaniConnectionSettings;
}

namespace QtUtils {
class VisualDebuggerInspect;
}

namespace KvoTovani {

class SettingsSectionTree : public QTreeWidget {
    Q_OBJECT

public:
    SettingsSectionTree(QWidget* parent, bool branches);

public slots:
    void qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect);

protected:
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;

private:
    const bool m_branches;
};

class Settings : public QDialog {
    Q_OBJECT

public:
    explicit Settings(QWidget* parent = nullptr);
    ~Settings() override;

    // Shows the page of node `id`; none for an unknown id or a deleted page.
    void changeTo(int id);
    // The five nodes of the connection; returns its "Public information" item.
    QTreeWidgetItem* addConnection(int id);
    // The node of `page` under `parent`; without a parent a free item that
    // the caller adds to the tree.
    QTreeWidgetItem* newNode(SettingsPanel* page, QTreeWidgetItem* parent);
    // Deletes the node's page later and takes the item and its children out
    // of the tree.
    void removeNode(QTreeWidgetItem* item);

    SettingsSectionTree* sectionTree() const { return m_tree; }
    // The page shown in the group box, or null.
    SettingsPanel* currentPage() const { return m_current; }

    QMap<int, QPointer<SettingsPanel>> m_nodes;

public slots:
    void currentChanged();
    // Makes the connection's node current; nothing changes for an id without
    // a node.
    void selectConnection(int id);
    void newConnection();
    void newConnection(const QString& server);
    // Registers a connection from a filled-in connection form and shows its
    // "Public information" page.
    void newConnection(const Ui::TovaniConnectionSettings& form);
    // Asks, then removes the connection of the current node.
    void removeConnection();
    void accept() override;
    void qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect);

private:
    // Grows the shown dialog to show the whole page, as far as its screen
    // allows.
    void showWholePage();

    std::unique_ptr<Ui_TovaniSettings> m_ui;
    QPointer<SettingsSectionTree> m_tree;
    QPointer<SettingsPanel> m_current;
    // Holds the group box of the page.
    QPointer<QScrollArea> m_pageScroll;
};

}  // namespace KvoTovani
