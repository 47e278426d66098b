// The Qt translator over table sets written by the independent encoder
// (tests/tr/trset_encode.py).
#include "counter.h"
#include "tr/tr_support.h"

#include "core/qtutils_translations.h"
#include "widgets/qtutils_language_menu.h"

#include "tr/bruk_tr_engine_packet.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Priorities around the menu threshold of 100: German above, English and
// French at it, Arabic below. A language is offered only when the set has
// texts for it (English always).
const char* const mixed_spec = R"js({
  "version": "7",
  "translations": {
    "gui": {
      "Main": {
        "Open": {"": "Open (fallback)", "de": "Öffnen", "fr": "Ouvrir", "ar": "فتح"}
      },
      "Mapped": {
        "Close": {"de": "Schließen", "fr": "Fermer"}
      }
    }
  },
  "languages": {
    "de": {"NAME": "German", "NATIVE": "Deutsch", "PRIORITY": "150", "MATCH_MAC": "de"},
    "en": {"NAME": "English", "NATIVE": "English", "PRIORITY": "100", "MATCH_MAC": "en"},
    "fr": {"NAME": "French", "NATIVE": "Français", "PRIORITY": "100", "MATCH_MAC": "fr"},
    "ar": {"NAME": "Arabic", "NATIVE": "العربية", "PRIORITY": "50", "LAYOUT": "RTL", "MATCH_MAC": "ar"}
  }
})js";

// Both languages reach the threshold of 100, German exactly, so nothing belongs below a separator.
// French comes first through its 120.
const char* const full_spec = R"js({
  "version": "8",
  "translations": {"gui": {"Main": {"Open": {"de": "Öffnen", "fr": "Ouvrir"}}}},
  "languages": {
    "de": {"NAME": "German", "NATIVE": "Deutsch", "PRIORITY": "100", "MATCH_MAC": "de"},
    "fr": {"NAME": "French", "NATIVE": "Français", "PRIORITY": "120", "MATCH_MAC": "fr"}
  }
})js";

// Builds an engine by the same route as real data: the spec is encoded to bytes and then read back
// from the packet. Each call gives a separate engine, so a test may alter its copy before
// installing it.
bruk::tr_engine decoded(const char* spec)
{
    const tr_test::encoded_set encoded(spec);
    std::string packet = encoded.bytes();
    bruk::tr_engine engine;
    bruk_packet<bruk::tr_engine>::pop(packet, engine);
    return engine;
}

// Goes through QCoreApplication::translate, as Qt's own tr() does, so it also checks that the
// translator is installed. A text found nowhere comes back as its source.
std::string tr(const char* context, const char* source)
{
    return QCoreApplication::translate(context, source).toStdString();
}

// Null removes the variable, which is a different case from an empty value. The change holds for
// the whole process.
void setPreferred(const char* languages)
{
    if (languages)
        ::setenv("LANGUAGE", languages, 1);
    else
        ::unsetenv("LANGUAGE");
}

QtUtils::TrEngineTranslator* translator()
{
    return QtUtils::TrEngineTranslator::get();
}

class Translator : public ::testing::Test {
protected:
    // The translator outlives each test, so the environment, the configured language and the
    // engine are all set again here. The result is French, taken from LANGUAGE because the
    // configured language is empty.
    void SetUp() override
    {
        setPreferred("fr");
        QtUtils::TrEngineTranslator::setLanguage("");
        translator()->useEngine(decoded(mixed_spec), false);
    }
    // Leaves LANGUAGE unset, so that French does not leak into tests outside this fixture.
    void TearDown() override { setPreferred(nullptr); }
};

TEST_F(Translator, LanguageFromTheSettingElseFromTheEnvironment)
{
    struct language_case {
        const char* preferred;  // LANGUAGE; null: unset
        const char* configured;
        const char* effective;
        const char* open;
    };
    // A configured language wins, given as code, English name or native name; an unknown one such
    // as "zz" falls back to the environment. There only the first entry counts, without region and
    // encoding: "fr_CA.UTF-8" gives fr, but "pt_BR:de" gives en, although the set has German.
    const language_case cases[] = {
        {nullptr, "", "en", "Open (fallback)"},
        {"fr", "", "fr", "Ouvrir"},
        {"fr_CA.UTF-8", "", "fr", "Ouvrir"},
        {"fr", "de", "de", "Öffnen"},
        {"fr", "German", "de", "Öffnen"},
        {"fr", "Deutsch", "de", "Öffnen"},
        {"fr", "zz", "fr", "Ouvrir"},
        {"pt_BR:de", "", "en", "Open (fallback)"},
        {"de:fr", "", "de", "Öffnen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.preferred ? c.preferred : "(unset)") + " / " + c.configured);
        // Both inputs are in place before the checks: LANGUAGE first, then the setting.
        setPreferred(c.preferred);
        QtUtils::TrEngineTranslator::setLanguage(c.configured);
        EXPECT_EQ(translator()->effectiveLanguage(), c.effective);
        EXPECT_EQ(tr("Main", "Open"), c.open);
    }
}

TEST_F(Translator, LayoutStaysLeftToRight)
{
    // Starts from the opposite direction, so the check proves that the layout is actively set to
    // left-to-right, although the set marks Arabic as RTL.
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    QtUtils::TrEngineTranslator::setLanguage("ar");
    EXPECT_EQ(translator()->effectiveLanguage(), "ar");
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
}

// EXPECT_EXIT runs the block in a child process and matches its stderr and exit code. Before an
// engine exists, setLanguage neither changes texts nor calls the registered window. The choice is
// remembered, though: the first useEngine applies German and calls the window once.
TEST(TranslatorBeforeEngine, SetLanguageIsInvisibleUntilTheFirstEngine)
{
    // A fresh process: the translator of this one may already be in use.
    EXPECT_EXIT(
        {
            qt_test::Counter window;
            QtUtils::TrEngineTranslator::translateUi(&window, false);
            QtUtils::TrEngineTranslator::setLanguage("de");
            const bool unchanged = tr("Main", "Open") == "Open" && window.count == 0;
            translator()->useEngine(decoded(mixed_spec), false);
            const bool applied = tr("Main", "Open") == "Öffnen" && window.count == 1;
            std::fprintf(stderr, "unchanged=%d applied=%d\n", unchanged, applied);
            std::exit(unchanged && applied ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "unchanged=1 applied=1");
}

TEST_F(Translator, MappedContextsAndFallbackRendering)
{
    QtUtils::TrEngineTranslator::setLanguage("de");
    // A mapped context is looked up under the other name, which keeps working itself; a context
    // without a mapping just gets the source text back.
    QtUtils::mapContext("KvoTovani::Details", "Mapped");
    EXPECT_EQ(tr("KvoTovani::Details", "Close"), "Schließen");
    EXPECT_EQ(tr("Mapped", "Close"), "Schließen");
    EXPECT_EQ(tr("KvoTovani::Other", "Close"), "Close");
    // Mapping the same context again replaces the first target: "Open" exists only under "Main".
    QtUtils::mapContext("KvoTovani::Details", "Main");
    EXPECT_EQ(tr("KvoTovani::Details", "Open"), "Öffnen");

    bruk::tr_engine engine = decoded(mixed_spec);
    engine.substitutions = {{"Kvo", "KVO"}};
    translator()->useEngine(engine, false);
    struct fallback_case {
        const char* source;
        const char* shown;
    };
    // None of these sources is in the set, so the source itself is rendered: substitutions apply,
    // the leading "[]" and the _arg tags go, and %1 stays for the caller to fill in. A bare "<" or
    // "&" is not taken for markup.
    const fallback_case cases[] = {
        {"Welcome to Kvo", "Welcome to KVO"},
        {"[]Supporter: <_arg _T=\"supporter\">%1</_arg>", "Supporter: %1"},
        {"", ""},
        {"a < b & c", "a < b & c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tr("Main", c.source), c.shown) << c.source;

    // A null context becomes an empty one. "Open" has a German text only under "Main", so even for
    // "de" the source comes back.
    const QtUtils::translation_call call(nullptr, "Open", nullptr, nullptr);
    EXPECT_EQ(call.context, "");
    EXPECT_EQ(call.tr_engine_translation(engine, "de").toStdString(), "Open");
}

TEST_F(Translator, RetranslateOncePerCallForEachObject)
{
    qt_test::Counter window;
    // With false the object is only registered; with true, below, it is also called at once.
    QtUtils::TrEngineTranslator::translateUi(&window, false);
    EXPECT_EQ(window.count, 0);
    QtUtils::TrEngineTranslator::translateUi(&window, true);
    EXPECT_EQ(window.count, 1);
    // A null object must be accepted.
    QtUtils::TrEngineTranslator::translateUi(nullptr, true);

    translator()->useEngine(decoded(mixed_spec), false);
    // One call, although the window was registered twice.
    EXPECT_EQ(window.count, 2);
    QtUtils::TrEngineTranslator::setLanguage("de");
    EXPECT_EQ(window.count, 3);
    // Setting the language already in force still calls every registered object.
    QtUtils::TrEngineTranslator::setLanguage("de");
    EXPECT_EQ(window.count, 4);

    // A new object where a registered one was destroyed is a new registration.
    std::optional<qt_test::Counter> place(std::in_place);
    QtUtils::TrEngineTranslator::translateUi(&*place, false);
    const QObject* first = &*place;
    // Destroys the first counter and builds a new one in the same storage. The next check makes
    // sure the address is the same, since the case means nothing otherwise.
    place.emplace();
    ASSERT_EQ(&*place, first);
    QtUtils::TrEngineTranslator::translateUi(&*place, false);
    QtUtils::TrEngineTranslator::setLanguage("de");
    // One call, from setLanguage alone: a registry going by address only could take the new object
    // for the dead one and leave it out, or call it twice.
    EXPECT_EQ(place->count, 1);
    EXPECT_EQ(window.count, 5);
}

// The common form to which menu and combo box are reduced, so that one expected list serves both.
struct shown_entry {
    std::string text;
    std::string code;  // "-" for a separator
    bool current;
    bool operator==(const shown_entry&) const = default;
};

// Lets gtest print readable entries when two lists differ.
std::ostream& operator<<(std::ostream& out, const shown_entry& e)
{
    return out << "{" << e.text << ", " << e.code << ", " << e.current << "}";
}

std::vector<shown_entry> menuEntries(bool checkable)
{
    QMenu menu;
    // An action already there must survive: fillMenu appends, and the loop below starts after it.
    menu.addAction("kept");
    QtUtils::fillMenu(&menu, checkable);
    std::vector<shown_entry> entries;
    const auto actions = menu.actions();
    EXPECT_EQ(actions.value(0)->text(), "kept");
    for (int i = 1; i < actions.size(); ++i) {
        QAction* a = actions[i];
        EXPECT_EQ(a->isCheckable(), checkable && !a->isSeparator());
        // The menu keeps the language code in the action's object name.
        entries.push_back(a->isSeparator() ? shown_entry{"", "-", false}
                                           : shown_entry{a->text().toStdString(), a->objectName().toStdString(),
                                                         a->isChecked()});
    }
    return entries;
}

std::vector<shown_entry> comboEntries()
{
    QComboBox box;
    QtUtils::fillCombo(&box);
    std::vector<shown_entry> entries;
    for (int i = 0; i < box.count(); ++i) {
        // QComboBox marks its separators with this role; they are rows like the others and count
        // in the index.
        const bool separator = box.itemData(i, Qt::AccessibleDescriptionRole).toString() == "separator";
        if (!separator) {
            // Even the empty code of the system language must be stored as a string, not left as
            // an invalid variant.
            EXPECT_EQ(box.itemData(i).typeId(), QMetaType::QString) << i;
        }
        entries.push_back(separator ? shown_entry{"", "-", false}
                                    : shown_entry{box.itemText(i).toStdString(),
                                                  box.itemData(i).toString().toStdString(), i == box.currentIndex()});
    }
    return entries;
}

TEST_F(Translator, MenuAndComboListTheLanguages)
{
    // The system language (French here) carries no code: choosing it follows the system.
    const std::vector<shown_entry> following_system = {
        {"Deutsch (German)", "de", false},
        {"English (English)", "en", false},
        {"Français (French)", "", true},
        {"", "-", false},
        {"العربية (Arabic)", "ar", false},
    };
    EXPECT_EQ(menuEntries(true), following_system);
    EXPECT_EQ(comboEntries(), following_system);

    QtUtils::TrEngineTranslator::setLanguage("de");
    // Only the mark moves from French to German. French keeps its empty code, since it is still
    // the system language.
    std::vector<shown_entry> german = following_system;
    german[0].current = true;
    german[2].current = false;
    EXPECT_EQ(menuEntries(true), german);
    EXPECT_EQ(comboEntries(), german);

    // A menu that is not checkable marks nothing, but lists the same languages in the same order.
    std::vector<shown_entry> unchecked = german;
    unchecked[0].current = false;
    EXPECT_EQ(menuEntries(false), unchecked);
}

TEST_F(Translator, NoSeparatorWhenEveryLanguageIsFull)
{
    translator()->useEngine(decoded(full_spec), false);
    // The order follows priority, 120 before 100, and no separator is left dangling at the end.
    // French again has the empty code, through LANGUAGE from SetUp.
    const std::vector<shown_entry> expected = {
        {"Français (French)", "", true},
        {"Deutsch (German)", "de", false},
    };
    EXPECT_EQ(menuEntries(true), expected);
    EXPECT_EQ(comboEntries(), expected);
}

}  // namespace
