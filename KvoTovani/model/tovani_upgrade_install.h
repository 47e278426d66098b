// Installing a program upgrade on disk: staging the archive beside the
// install folder, swapping the folders with roll-back, and the restart that
// waits for the old process.
//
// The install folder holds the executable "kvotovani" and the marker file
// "kvotovani.install"; without the marker nothing is touched. Staging makes
// a new private folder (0700) beside the install folder, unpacks the
// archive into it (tovani_upgrade_archive.h) and requires
// "Kvo Tovani/kvotovani" and the marker in it. Installing then runs these
// steps, each checked: the old folder is renamed aside (into another new
// private folder beside it), the new one renamed into its place, its
// executable set to 0700, and the restart started; a failure at any of them
// puts the old folder back and leaves the new one staged. The old folder is
// deleted last; a failure there is only logged, since the upgrade is done.
//
// The restart is "/bin/sh -c" with the script
//   kill PID; while kill -0 PID; do sleep 0.1; done; exec 'EXE'
// (the executable quoted for the shell), started detached, so the new
// program starts only once the old process is gone.
//
// Blocking file work: call off the GUI thread. Stateless; any thread.
// Nothing throws but allocation failures.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>

namespace KvoTovani {

// Where an upgrade goes and which process its restart replaces.
struct UpgradeTarget {
    QString folder;
    qint64 pid = 0;
    // Started by the restart.
    QString executable;

    // This process and its executable's folder.
    static UpgradeTarget running();
};

struct StagedUpgrade {
    // The private folder holding "Kvo Tovani"; "" when staging failed.
    QString staging;
    // The new program marks itself a testing version.
    bool testing = false;
    // Why staging failed.
    QString error;
};

enum class UpgradeStep { MoveOldAside, MoveNewIn, SetPermissions, StartRestart, RemoveOld };

// For tests: true makes that step fail as if the system had refused it.
using UpgradeFault = std::function<bool(UpgradeStep)>;

StagedUpgrade stageUpgrade(const QByteArray& zip, const UpgradeTarget& target);
// Removes a staging folder and everything in it, links not followed.
void discardStaged(const QString& staging);
// "" when the new folder is in place and the restart started; else why not
// (the old folder is back in place then, the staging folder kept).
QString installStaged(const QString& staging, const UpgradeTarget& target, const UpgradeFault& fault = {});
// The restart script's text.
QString restartScript(qint64 pid, const QString& executable);

}  // namespace KvoTovani
