// Translation-table and update checks of the registry.
#include "model/tovani_connections.h"

#include "base/bruk_exception.h"
#include "base/bruk_fs.h"
#include "base/bruk_lzbuffer.h"
#include "core/qtutils_app.h"
#include "model/tovani_app_identity.h"
#include "model/tovani_branch_params.h"
#include "model/tovani_connection.h"
#include "model/tovani_limits.h"
#include "model/tovani_translation_limits.h"
#include "model/tovani_ui_hooks.h"
#include "tr/bruk_tr_engine.h"
#include "tr/bruk_tr_engine_packet.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace KvoTovani {
namespace {

constexpr const char* app_rdate = "2010-10-27";
constexpr int noticeDelayMs = 10000;

// PastLimit is kept apart from Broken because the callers act on it: getTrEngine remembers a
// stored table that is past the limits, and setTrEngine logs a different reason for refusing one.
enum class TableRead { Decoded, Broken, PastLimit };

// The limits are checked before the step they guard: the declared size
// before unpacking, the texts before the set is built.
TableRead decodeTrEngine(int id, const std::string& stored, bruk::tr_engine& out)
{
    const ProtocolLimits& limits = protocolLimits();
    const std::optional<uint64_t> declared = declaredUnpackedSize(stored);
    // A declared size equal to the limit still passes. When no size can be read, the unpacking
    // below decides whether the bytes are usable.
    if (declared && *declared > static_cast<uint64_t>(limits.translationBytes)) {
        limitExceeded(id, "unpacked bytes of translations",
                      QCoreApplication::translate("limits", "unpacked bytes of translations"), limits.translationBytes);
        return TableRead::PastLimit;
    }
    std::string packet;
    if (!bruk::extract_lz_buffer(stored, packet))
        return TableRead::Broken;
    const std::optional<int64_t> texts = translationTextCount(packet, limits.translationTexts);
    if (!texts)
        return TableRead::Broken;
    if (*texts > limits.translationTexts) {
        limitExceeded(id, "translation texts", QCoreApplication::translate("limits", "translation texts"),
                      limits.translationTexts);
        return TableRead::PastLimit;
    }
    try {
        // Decoding goes into a local table, so an exception halfway through leaves out as the
        // caller passed it.
        bruk::tr_engine table;
        bruk_packet<bruk::tr_engine>::pop(packet, table);
        out = std::move(table);
        return TableRead::Decoded;
    } catch (const bruk::exception&) {
        return TableRead::Broken;
    }
}

}  // namespace

// A table near the LZMA limit takes long to decode on the GUI thread, and
// every login and check reads the stored one again.
std::shared_ptr<const bruk::tr_engine> Connections::decodedTable(int id, const QByteArray& stored,
                                                                 bool* pastLimit) const
{
    // The cache holds one entry per connection, and it counts only while the bytes are equal, so a
    // changed table is decoded again without anyone clearing the entry. A hit may hold a null
    // table: the mark getTrEngine leaves for bytes past the limits.
    const auto cached = m_decodedTables.find(id);
    if (cached != m_decodedTables.end() && cached->second.stored == stored)
        return cached->second.table;
    qDebug() << "Decoding translations of connection" << id << "bytes:" << stored.size();
    auto table = std::make_shared<bruk::tr_engine>();
    // A table that does not decode is not kept: it must not push out the
    // decoded stored one, which a broken offer leaves in place.
    const TableRead read = decodeTrEngine(id, stored.toStdString(), *table);
    if (pastLimit)
        *pastLimit = read == TableRead::PastLimit;
    if (read != TableRead::Decoded)
        return nullptr;
    m_decodedTables[id] = DecodedTable{stored, table};
    return table;
}

bool Connections::getTrEngine(int id, bruk::tr_engine& out) const
{
    std::shared_ptr<const bruk::tr_engine> table;
    {
        auto settings = settingsStore();
        const QVariant stored = getConnectionSetting(*settings, id, QStringLiteral("trEngine"));
        if (!stored.isValid())
            return false;
        const QByteArray bytes = stored.toByteArray();
        bool pastLimit = false;
        table = decodedTable(id, bytes, &pastLimit);
        // Stored by an older version or a larger limit: refused once a run,
        // not unpacked again at every login and check.
        if (pastLimit) {
            qDebug() << "Stored translations of connection" << id << "are past the limits and not used";
            // The null entry makes the next call with the same bytes return from the cache with
            // pastLimit still false, so neither the unpacking nor this message is repeated.
            // Different bytes stored later fail the comparison and are decoded as usual.
            m_decodedTables[id] = DecodedTable{bytes, nullptr};
        }
    }
    if (!table)
        return false;
    out = *table;
    return true;
}

void Connections::setTrEngine(int id, const QByteArray& table)
{
    if (!connection(id))
        return;
    // A table is stored only once it reads back, so no server can replace a
    // good table with one that is broken or hostile.
    bool pastLimit = false;
    // A successful decode also puts the new table in the cache, so a getTrEngine that reads these
    // bytes back after the save need not decode them again.
    if (!decodedTable(id, table, &pastLimit)) {
        if (pastLimit)
            qDebug() << "Translations from connection" << id << "are past the limits; the stored ones are kept";
        else
            qDebug() << "Translations from connection" << id << "do not decode; the stored ones are kept";
        return;
    }
    qDebug() << "Saving new translations for connection" << id;
    if (auto settings = settingsStoreForChange())
        setConnectionSetting(*settings, id, QStringLiteral("trEngine"), table);
    loadBestTranslations();
}

// An unknown connection leaves both strings alone, but when either stored name is empty they have
// been overwritten by the time false is returned. Use them only after true.
bool Connections::protocols(int id, QString& protocol, QString& cpProtocol) const
{
    if (!connection(id))
        return false;
    auto settings = settingsStore();
    protocol = getConnectionSetting(*settings, id, QStringLiteral("protocol")).toString();
    cpProtocol = getConnectionSetting(*settings, id, QStringLiteral("cp_protocol")).toString();
    return !protocol.isEmpty() && !cpProtocol.isEmpty();
}

void Connections::checkTrEngines()
{
    for (int id : connections()) {
        Connection* connection = this->connection(id);
        if (!connection || !loggedIn(id))
            continue;
        bruk::tr_engine table;
        // A false result leaves the default-constructed table, so a connection without usable
        // translations is still checked, with that table's version.
        getTrEngine(id, table);
        connection->checkTrEngine(table.version);
    }
}

void Connections::thereWereUpdates()
{
    if (!m_noUpdatesNotice)
        return;
    m_noUpdatesNotice->deleteLater();
    m_noUpdatesNotice = nullptr;
}

void Connections::thereWereNoUpdates()
{
    // With no manual check pending this stays silent, so a checkForUpdates called on its own with
    // nobody logged in shows nothing.
    if (!m_noUpdatesNotice)
        return;
    // The timer may be the caller, through its own timeout signal, so it must outlive this call
    // and is deleted later.
    m_noUpdatesNotice->deleteLater();
    m_noUpdatesNotice = nullptr;
    uiHooks().noUpdatesAvailable(QtUtils::applicationName(),
                                 QCoreApplication::translate("updates", "There are no updates available."));
}

void Connections::checkForUpdatesManual()
{
    if (m_noUpdatesNotice)
        m_noUpdatesNotice->deleteLater();
    m_noUpdatesNotice = new QTimer();
    m_noUpdatesNotice->setSingleShot(true);
    connect(m_noUpdatesNotice, &QTimer::timeout, this, &Connections::thereWereNoUpdates);
    // The timer must be set before the check starts: with no connection logged in, checkForUpdates
    // calls thereWereNoUpdates at once, which shows the notice only while m_noUpdatesNotice is
    // set. Otherwise the notice comes after 10,000 ms, unless thereWereUpdates runs first.
    m_noUpdatesNotice->start(noticeDelayMs);
    checkForUpdates();
}

void Connections::checkForUpdates()
{
    std::map<std::string, std::string> query{
        {"name", "Kvo Tovani"},
        {"platform", bruk::platform()},
        {"version", app_version},
        {"release_date", app_rdate},
    };
    readBranchParams(query);

    // The names are gathered in full before any connection is asked, so each gets the same sets. A
    // name is held once: three connections on one protocol add a single entry.
    std::set<std::string> cpProtocols;
    std::set<std::string> protocolNames;
    for (int id : connections()) {
        const ConnectionState* state = connection_state(id);
        QString protocol;
        QString cpProtocol;
        // The order of the tests matters: state is dereferenced only when set, and protocols()
        // reads the settings only for a connection that is not offline.
        if (!state || state->status == ConnectionState::Status::Offline || !protocols(id, protocol, cpProtocol))
            continue;
        cpProtocols.insert(cpProtocol.toStdString());
        protocolNames.insert(protocol.toStdString());
    }

    bool asked = false;
    for (int id : connections()) {
        Connection* connection = this->connection(id);
        if (!connection || !loggedIn(id))
            continue;
        connection->checkForUpdates(query, cpProtocols, protocolNames);
        asked = true;
    }
    if (!asked)
        thereWereNoUpdates();
}

}  // namespace KvoTovani
