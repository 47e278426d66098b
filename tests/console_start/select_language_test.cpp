// The first start's language question: its list offers the table set's
// languages, and choosing one stores it as "lang" and rewords the dialog at
// once; the entry for the system's language stores the empty code.
#include "app/tovani_context_map.h"
#include "app/tovani_select_language.h"

#include "core/qtutils_translations.h"
#include "model/tovani_connections.h"
#include "tr/bruk_tr_engine.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

const char* const title = "Language for Kvo Tovani";

class SelectLanguage : public testing::Test {
protected:
    void SetUp() override
    {
        KvoTovani::settingsStore()->clear();
        bruk::tr_engine engine;
        engine.version = "1";
        engine.languages["en"] = {{"NAME", "English"}, {"NATIVE", "English"}, {"MATCH_MAC", "en"}};
        engine.languages["de"] = {{"NAME", "German"}, {"NATIVE", "Deutsch"}, {"MATCH_MAC", "de"}};
        engine.translations["gui"]["language"][title]["de"] = "Sprache für Kvo Tovani";
        KvoTovani::registerContextMap();
        QtUtils::TrEngineTranslator::get()->useEngine(engine, false);
        QtUtils::TrEngineTranslator::setLanguage("");
        box = dialog.findChild<QComboBox*>(QStringLiteral("language"));
        ASSERT_NE(box, nullptr);
    }

    int indexOf(const QString& code) const { return box->findData(code, Qt::UserRole); }

    static QString storedLanguage() { return KvoTovani::settingsStore()->value(QStringLiteral("lang")).toString(); }

    KvoTovani::SelectLanguage dialog;
    QComboBox* box = nullptr;
};

TEST_F(SelectLanguage, OpensOnTheEffectiveLanguage)
{
    EXPECT_EQ(dialog.objectName(), QStringLiteral("TovaniLanguage"));
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(title));
    // English is what the system's languages match, so its entry is the
    // system's: the empty code.
    ASSERT_GE(indexOf(QString()), 0);
    ASSERT_GE(indexOf(QStringLiteral("de")), 0);
    EXPECT_EQ(box->currentIndex(), indexOf(QString()));
    auto* finish = dialog.findChild<QPushButton*>(QStringLiteral("finish"));
    ASSERT_NE(finish, nullptr);
    EXPECT_TRUE(finish->isDefault());
}

TEST_F(SelectLanguage, ChoosingStoresAndRewordsAtOnce)
{
    emit box->activated(indexOf(QStringLiteral("de")));
    QCoreApplication::processEvents();
    EXPECT_EQ(storedLanguage(), QStringLiteral("de"));
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Sprache für Kvo Tovani"));
    EXPECT_EQ(box->currentIndex(), indexOf(QStringLiteral("de")));

    dialog.choose(indexOf(QString()));
    EXPECT_TRUE(KvoTovani::settingsStore()->contains(QStringLiteral("lang")));
    EXPECT_EQ(storedLanguage(), QString());
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(title));
    EXPECT_EQ(box->currentIndex(), indexOf(QString()));
}

}  // namespace
