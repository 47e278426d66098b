// The five dock panels of the main window, with the object names that name
// them in the window's saved layout. Each holds the widget of its panel;
// until a panel's content is built, that widget is an empty placeholder of
// the panel's final class, offering the calls the main window makes.
//
// Owned by the main window (Qt parent). GUI thread only; throws nothing.
#pragma once

#include "app/tovani_past_chats.h"

#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QWidget>

namespace QtUtils {
class TimeRange;
}

namespace KvoTovani {

class ClientList;
class Details;

class ChatHistoryWidget : public QWidget, public PastChats {
    Q_OBJECT

public:
    explicit ChatHistoryWidget(QWidget* parent = nullptr);

    // The time ranges offered, by key, in the current language.
    void getRanges(QMap<int, QString>& ranges) const;
    // Nothing is cached yet: no record, no text, no download.
    bool getChatMetaData(int connection, const QString& chat, Record* record) override;
    bool getChatText(int connection, const QString& chat, QList<Record>* lines, QObject* receiver,
                     const char* slot) override;
    bool chatTextRunning(int connection, const QString& chat) const override;

public slots:
    // Shows the history of the chat's client over the time range (a key of
    // QtUtils::TimeRange); true when there is something to show.
    bool chatHistory(int connection, QString chat, int range);

private:
    QtUtils::TimeRange* m_timeRange;
};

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
