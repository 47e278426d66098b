// KvoTovani::Updates: the periodic check for a newer program, made once by
// updates() at start-up and never destroyed. For now it only exists; the
// servers are asked for updates by the registry's manual check.
//
// GUI thread only; nothing throws.
#pragma once

#include <QObject>

namespace KvoTovani {

class Updates : public QObject {
    Q_OBJECT
};

Updates* updates();

}  // namespace KvoTovani
