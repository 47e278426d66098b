// KvoTovani::Select: what the supporter selected last, in whichever list - a
// supporter, a client, an open chat or a past chat - with its connection.
//
// Lists write it with select() or selectUnknown() and clear their own
// selection when deselectExcept names another widget; the main window, the
// details pane and the chat history read it with getSelection(). The widget
// pointer is only compared, never followed.
//
// select() makes the one selection of the program on first use and never
// destroys it; tests make their own. GUI thread only; throws nothing.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

class QWidget;

namespace QtUtils {
class VisualDebuggerInspect;
}

namespace KvoTovani {

class Select : public QObject {
    Q_OBJECT

public:
    enum class Type : int { Supporter = 0, Client = 1, OpenChat = 2, PastChat = 3 };

    Select() = default;

    void select(QWidget* widget, Type type, int connection, const QString& id);
    // The widget selected a row that is no item (a connection or a filter).
    void selectUnknown(QWidget* widget);
    // The widget lost its selection; nothing when the selection is another's.
    void noneSelected(QWidget* widget);
    // False when nothing is selected; otherwise fills all three.
    bool getSelection(Type& type, int& connection, QString& id) const;

    QString m_id;
    int m_connection_id = -1;
    QWidget* m_widget = nullptr;
    Type m_type = Type::Supporter;

signals:
    void changed();
    void deselectExcept(QWidget* widget);

public slots:
    void qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect);
};

Select* select();

}  // namespace KvoTovani
