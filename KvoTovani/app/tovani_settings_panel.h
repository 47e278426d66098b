// KvoTovani::SettingsPanel: one page of the settings dialog. Its window title
// and icon name its node in the dialog's section tree; it holds its edits in
// its widgets and writes them into the data only in accept(), which the
// dialog calls on OK.
//
// KvoTovani::AbstractConnectionSettings: a page bound to one connection by
// its id. It looks the connection up on every use, so a page whose
// connection was removed meanwhile reads and applies nothing.
//
// Pages are made without a parent; the settings dialog arranges that each is
// deleted (later) with its owner. GUI thread only; nothing throws.
#pragma once

#include <QtWidgets/QWidget>

namespace QtUtils {
class VisualDebuggerInspect;
}

namespace KvoTovani {

class Connection;
class ConnectionState;

class SettingsPanel : public QWidget {
    Q_OBJECT

public:
    SettingsPanel();

    virtual void accept();

signals:
    void changed();
};

class AbstractConnectionSettings : public SettingsPanel {
    Q_OBJECT

public:
    explicit AbstractConnectionSettings(int connectionId);

    int connectionId() const { return m_connection_id; }
    // Null once the connection is gone.
    Connection* connection() const;
    // Null once the connection is gone, or when it has no model.
    ConnectionState* connectionState() const;

public slots:
    void qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect);

protected:
    const int m_connection_id;
};

}  // namespace KvoTovani
