// The row of one client in the client list: text, tooltip, icon and font,
// from the client's chat, the supporters in it, what the client waits for
// and the server's no-supporter mark.
//
// Fixed texts are translated in the caller's context (its class name). The
// registry's getClientData passes the model and the integration switch in
// force. GUI thread only; nothing throws but allocation.
#pragma once

#include <QtCore/QString>

class QFont;
class QIcon;

namespace KvoTovani {

class ConnectionState;

// Fills each output given. The font is only made bold, never normal.
void clientRowData(const char* context, const ConnectionState& state, bool notifySecondary, const QString& client,
                   QString* text, QString* tooltip, QIcon* icon, QFont* font);

}  // namespace KvoTovani
