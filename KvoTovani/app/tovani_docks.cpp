/*
 * Defines five dock classes on one pattern: the constructor passes a newly made content widget to
 * setUpDock(), and retranslateUi() sets the title in the current language. The typed widget()
 * accessors let callers reach the content without casting.
 */
#include "app/tovani_docks.h"

#include "app/tovani_canned_panel.h"
#include "app/tovani_client_list.h"
#include "app/tovani_details.h"
#include "app/tovani_user_list.h"

#include "core/qtutils_translations.h"

namespace KvoTovani {

namespace {

// Names the dock after its class, gives it its widget and its title now and
// on every change of language.
template <class Dock>
void setUpDock(Dock* dock, QWidget* content)
{
    // The name is the full class name, as in "KvoTovani::UserListDock", so renaming a class
    // detaches its dock from layouts saved before.
    dock->setObjectName(QString::fromLatin1(Dock::staticMetaObject.className()));
    // The dock becomes the content's parent and deletes it along with itself.
    dock->setWidget(content);
    QtUtils::TrEngineTranslator::translateUi(dock, true);
}

}  // namespace

UserListDock::UserListDock(QWidget* parent) : QDockWidget(parent)
{
    setUpDock(this, new UserList);
}

void UserListDock::retranslateUi()
{
    setWindowTitle(tr("Users"));
}

ClientListDock::ClientListDock(QWidget* parent) : QDockWidget(parent)
{
    setUpDock(this, new ClientList);
}

ClientList* ClientListDock::widget() const
{
    // QDockWidget::widget() is not virtual and is hidden by this one; without the qualifier the
    // function would call itself. The cast gives null if the dock holds another kind of widget.
    return qobject_cast<ClientList*>(QDockWidget::widget());
}

void ClientListDock::retranslateUi()
{
    setWindowTitle(tr("Clients"));
}

DetailsDock::DetailsDock(QWidget* parent) : QDockWidget(parent)
{
    setUpDock(this, new Details);
}

Details* DetailsDock::widget() const
{
    return qobject_cast<Details*>(QDockWidget::widget());
}

void DetailsDock::retranslateUi()
{
    setWindowTitle(tr("Details"));
}

ChatHistoryDock::ChatHistoryDock(QWidget* parent) : QDockWidget(parent)
{
    setUpDock(this, new ChatHistoryWidget);
}

ChatHistoryWidget* ChatHistoryDock::widget() const
{
    return qobject_cast<ChatHistoryWidget*>(QDockWidget::widget());
}

void ChatHistoryDock::retranslateUi()
{
    setWindowTitle(tr("Chat history"));
}

CannedDock::CannedDock(QWidget* parent) : QDockWidget(parent)
{
    setUpDock(this, new CannedSwitcher);
}

void CannedDock::retranslateUi()
{
    setWindowTitle(tr("Canned responses"));
}

}  // namespace KvoTovani
