// Choosing the translation table in use: the installed "translations" file
// and every connection's stored table compete by version.
#include "model/tovani_connections.h"

#include "base/bruk_exception.h"
#include "base/bruk_xfile.h"
#include "core/qtutils_translations.h"
#include "tr/bruk_tr_engine.h"
#include "tr/bruk_tr_engine_packet.h"

#include <QtCore/QDebug>

#include <string>

namespace KvoTovani {

void loadBestTranslations()
{
    bruk::tr_engine best;
    std::string installed;
    try {
        bruk::get_file(installed, "translations");
    } catch (const bruk::exception&) {
        qDebug() << "Could not read translations file, installation not done properly?";
    }
    if (!installed.empty()) {
        try {
            bruk::tr_engine parsed;
            bruk_packet<bruk::tr_engine>::pop(installed, parsed);
            best = std::move(parsed);
        } catch (const bruk::exception&) {
            // An unreadable installed set counts as none; the connections'
            // sets may still serve.
        }
    }
    Connections* registry = connections();
    for (int id : registry->connections()) {
        bruk::tr_engine stored;
        if (registry->getTrEngine(id, stored) && stored.version > best.version)
            best = std::move(stored);
    }
    QtUtils::TrEngineTranslator::get()->useEngine(best, false);
}

}  // namespace KvoTovani
