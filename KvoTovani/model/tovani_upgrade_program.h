// KvoTovani::UpgradeProgram: one self-upgrade offered by a server. It
// downloads the named program (signed form only, checked with the grid's
// key), stages and checks the archive on the scheduler pool, asks the two
// questions through the UiHooks (the testing-version warning when the new
// program is marked so, then whether to upgrade), installs it and starts
// the restart on the pool, and then asks the window side to quit
// (tovani_upgrade_install.h). Declined or failed, the staged folder goes and
// the installation stays as it was; failures are debug lines only.
//
// Ownership: made with new by the registry; a child of its connection's
// Connection, it deletes itself when done. Work on the pool reports back
// through a guard, so it finds no object once the connection is gone; the
// staged folder is then removed with the last reference to it.
//
// GUI thread only; nothing throws.
#pragma once

#include "model/tovani_upgrade_install.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <memory>

namespace KvoTovani {

class Connections;

class UpgradeProgram : public QObject {
    Q_OBJECT

public:
    UpgradeProgram(Connections& registry, int connection, const QString& name, UpgradeTarget target);
    UpgradeProgram(const UpgradeProgram&) = delete;
    UpgradeProgram& operator=(const UpgradeProgram&) = delete;

    // The staged folder, removed when the last holder lets go of it unless
    // it was installed.
    struct Staged {
        StagedUpgrade upgrade;
        bool installed = false;
        Staged() = default;
        ~Staged();
        Staged(const Staged&) = delete;
        Staged& operator=(const Staged&) = delete;
    };

private:
    void downloaded(bool ok, const QByteArray& zip);
    void staged(const std::shared_ptr<Staged>& staged);
    void cancelled(const std::shared_ptr<Staged>& holder);

    const int m_connection;
    const UpgradeTarget m_target;
};

}  // namespace KvoTovani
