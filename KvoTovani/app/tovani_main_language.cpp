// The interface language at start-up: the language query mode, the stored
// choice and the first start's question.
#include "app/tovani_main.h"
#include "app/tovani_main_parts.h"
#include "app/tovani_select_language.h"

#include "base/bruk_exception.h"
#include "base/bruk_xfile.h"
#include "core/qtutils_translations.h"
#include "model/tovani_connections.h"
#include "tr/bruk_tr_engine.h"
#include "tr/bruk_tr_engine_packet.h"
#include "tr/bruk_tr_match.h"

#include <QSettings>

#include <cstdio>
#include <string>

namespace KvoTovani {

namespace {

const QString langKey = QStringLiteral("lang");
const QString langChosenKey = QStringLiteral("langChosen");

}  // namespace

void writeLanguageQuery(const QStringList& arguments)
{
    bruk::tr_engine set;
    try {
        std::string packet;
        bruk::get_file(packet, arguments.at(2).toUtf8().toStdString());
        bruk_packet<bruk::tr_engine>::pop(packet, set);
    } catch (const bruk::exception&) {
        // An unreadable set answers from what was read; with nothing, the
        // default language.
    }
    std::string code;
    if (bruk::match_system(code, set, true, arguments.at(1) == QLatin1String("system_language"))) {
        std::fwrite(code.data(), 1, code.size(), stdout);
        std::fflush(stdout);
    }
}

void applyLanguageSetting()
{
    QtUtils::TrEngineTranslator::setLanguage(settingsStore()->value(langKey).toString().toUtf8().toStdString());
}

void setLanguage(const QString& code)
{
    if (auto settings = settingsStoreForChange())
        settings->setValue(langKey, code);
    // The choice itself: a held settings file does not take it.
    QtUtils::TrEngineTranslator::setLanguage(code.toUtf8().toStdString());
}

void chooseLanguageOnce()
{
    if (settingsStore()->value(langChosenKey, false).toBool())
        return;
    {
        SelectLanguage dialog;
        dialog.exec();
    }
    if (auto settings = settingsStoreForChange())
        settings->setValue(langChosenKey, true);
}

}  // namespace KvoTovani
