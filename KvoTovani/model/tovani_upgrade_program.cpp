/*
 * Runs one upgrade as a chain of callbacks: download, stage, questions, install, quit. The file
 * work runs on the scheduler pool, while the questions and decisions stay with the object. A
 * shared Staged passes from step to step, held by both the pool job and its callback, and a step
 * starts after the one before it has ended. If the chain breaks off, the Staged destructor removes
 * the folder.
 */
#include "model/tovani_upgrade_program.h"

#include "base/bruk_pcall.h"
#include "base/bruk_scheduler.h"
#include "model/tovani_branch_params.h"
#include "model/tovani_connection.h"
#include "model/tovani_connections.h"
#include "model/tovani_download_outcome.h"
#include "model/tovani_ui_hooks.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>

#include <map>
#include <string>

namespace KvoTovani {

namespace {

// The arguments are copies, so the job does not depend on the UpgradeProgram staying alive.
// Throwing marks the job as failed.
void stage(std::shared_ptr<UpgradeProgram::Staged> staged, QByteArray zip, UpgradeTarget target)
{
    staged->upgrade = stageUpgrade(zip, target);
    if (staged->upgrade.staging.isEmpty()) {
        qDebug() << staged->upgrade.error;
        throw bruk::exception::function("stageUpgrade");
    }
}

void install(std::shared_ptr<UpgradeProgram::Staged> staged, UpgradeTarget target)
{
    const QString error = installStaged(staged->upgrade.staging, target);
    if (!error.isEmpty()) {
        qDebug() << "Upgrade not installed:" << error;
        throw bruk::exception::function("installStaged");
    }
    // Set after success alone, since it tells ~Staged to leave the folder alone.
    staged->installed = true;
}

void discard(std::shared_ptr<UpgradeProgram::Staged> staged)
{
    discardStaged(staged->upgrade.staging);
    // Clearing the path keeps ~Staged from removing the same folder a second time.
    staged->upgrade.staging.clear();
}

}  // namespace

UpgradeProgram::Staged::~Staged()
{
    if (!installed)
        discardStaged(upgrade.staging);
}

UpgradeProgram::UpgradeProgram(Connections& registry, int connection, const QString& name, UpgradeTarget target)
    : m_connection(connection),
      m_target(std::move(target))
{
    Connection* conn = registry.connection(connection);
    if (!conn) {
        // With no connection there is no parent to delete this object, so it leaves through the
        // event loop and no download starts.
        deleteLater();
        return;
    }
    setParent(conn);
    std::map<std::string, std::string> query{{"file_name", name.toStdString()}};
    readBranchParams(query);
    onOutcome(registry.programDownload(connection, query, true), this,
              [this](bool ok, const QByteArray& zip) { downloaded(ok, zip); });
}

void UpgradeProgram::downloaded(bool ok, const QByteArray& zip)
{
    if (!ok) {
        qDebug() << "Program upgrade download failed";
        deleteLater();
        return;
    }
    auto holder = std::make_shared<Staged>();
    onOutcome(bruk::pcall(bruk::scheduler_pool(), &stage, holder, zip, m_target), this, [this, holder](bool done) {
        if (done)
            staged(holder);
        else
            deleteLater();
    });
}

void UpgradeProgram::staged(const std::shared_ptr<Staged>& holder)
{
    // The warning is put for a testing version alone; a refusal ends the upgrade before the second
    // question.
    if (holder->upgrade.testing &&
        !uiHooks().confirmTestingVersion(
            m_connection,
            QCoreApplication::translate("installer",
                                        "[alias=UnstableWarning]You are installing a testing version of Kvo Tovani, "
                                        "which might crash occasionally. Please contact technical support, if you "
                                        "wish to install a stable version."))) {
        cancelled(holder);
        return;
    }
    if (!uiHooks().confirmUpgrade(m_connection,
                                  QCoreApplication::translate("installer", "Would you like to upgrade Kvo Tovani?"))) {
        cancelled(holder);
        return;
    }
    onOutcome(bruk::pcall(bruk::scheduler_pool(), &install, holder, m_target), this, [this, holder](bool done) {
        if (done) {
            uiHooks().quitForRestart();
            deleteLater();
        } else {
            // A failed install keeps the new folder staged, so it is discarded as after a refusal.
            cancelled(holder);
        }
    });
}

// The discard job holds its own reference to `holder`, so it can finish after this object is
// deleted.
void UpgradeProgram::cancelled(const std::shared_ptr<Staged>& holder)
{
    qDebug() << "Error/cancelled applying the update";
    // The folder is removed off the GUI thread; nobody waits for it.
    bruk::pcall(bruk::scheduler_pool(), &discard, holder);
    deleteLater();
}

}  // namespace KvoTovani
