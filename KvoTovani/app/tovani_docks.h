// The five dock panels of the main window, with the object names that name
// them in the window's saved layout. Each holds the widget of its panel.
//
// Owned by the main window (Qt parent). GUI thread only; throws nothing.
#pragma once

#include "app/tovani_chat_history.h"

#include <QtWidgets/QDockWidget>
#include <QtWidgets/QWidget>

namespace KvoTovani {

class ClientList;
class Details;

class UserListDock : public QDockWidget {
    Q_OBJECT

public:
    explicit UserListDock(QWidget* parent = nullptr);

public slots:
    void retranslateUi();
};

class ClientListDock : public QDockWidget {
    Q_OBJECT

public:
    explicit ClientListDock(QWidget* parent = nullptr);
    ClientList* widget() const;

public slots:
    void retranslateUi();
};

class DetailsDock : public QDockWidget {
    Q_OBJECT

public:
    explicit DetailsDock(QWidget* parent = nullptr);
    Details* widget() const;

public slots:
    void retranslateUi();
};

class ChatHistoryDock : public QDockWidget {
    Q_OBJECT

public:
    explicit ChatHistoryDock(QWidget* parent = nullptr);
    ChatHistoryWidget* widget() const;

public slots:
    void retranslateUi();
};

class CannedDock : public QDockWidget {
    Q_OBJECT

public:
    explicit CannedDock(QWidget* parent = nullptr);

public slots:
    void retranslateUi();
};

}  // namespace KvoTovani
