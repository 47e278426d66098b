// Translation sets past the limits on texts and unpacked bytes: refused
// before they are stored (the stored set stays), refused again when a set
// stored under larger limits is read at start, with one notice each. The
// sets are written by the independent Python encoder, so the counting walk
// is checked against a packet it shares no code with.
#include "hooks.h"
#include "seam.h"

#include "model/tovani_limits.h"
#include "tr/bruk_tr_engine.h"
#include "tr/tr_support.h"

#include <QtCore/QByteArray>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using connections_test::RecordingHooks;
using connections_test::SeamConnection;
using KvoTovani::ProtocolLimits;

// A set of version "2" whose `where` holds `n` texts, every other part empty.
std::string setWith(const std::string& where, int n)
{
    std::string items;
    for (int i = 0; i < n; ++i) {
        const std::string key = "\"k" + std::to_string(i) + "\"";
        if (where == "translations")
            items += key + ":{\"\":\"t\"}";
        else if (where == "aliases")
            items += key + ":[\"a\",\"b\",\"c\"]";
        else if (where == "languages")
            items += key + ":\"v\"";
        else
            items += key + ":\"00\"";
        if (i + 1 < n)
            items += ",";
    }
    std::string spec = R"({"version":"2","lzma":true,)";
    if (where == "translations")
        spec += R"("translations":{"gui":{"ctx":{)" + items + "}}}";
    else if (where == "aliases")
        spec += R"("aliases":{)" + items + "}";
    else if (where == "languages")
        spec += R"("languages":{"de":{)" + items + "}}";
    else
        spec += R"("languages":{},"language_data":{"a":{"b":{)" + items + "}}}";
    spec += "}";
    return tr_test::encoded_set(spec).bytes();
}

struct TextsCase {
    const char* where;
    int perText;  // texts each item counts
};

void PrintTo(const TextsCase& row, std::ostream* out)
{
    *out << row.where;
}

class TranslationTexts : public testing::TestWithParam<TextsCase> {
protected:
    void SetUp() override
    {
        connections_test::clearSettings();
        registry = connections_test::makeRegistry();
    }
    void TearDown() override { KvoTovani::setProtocolLimits({}); }

    bool stored(int id)
    {
        auto settings = KvoTovani::settingsStore();
        return registry->getConnectionSetting(*settings, id, QStringLiteral("trEngine")).isValid();
    }
    // Stores a set as an earlier run did. A set stored through setTrEngine
    // would be put in use by the process's translator, changing the texts
    // of every later test.
    void store(int id, const std::string& set)
    {
        auto settings = KvoTovani::settingsStore();
        registry->setConnectionSetting(*settings, id, QStringLiteral("trEngine"), QByteArray::fromStdString(set));
    }

    RecordingHooks hooks;
    std::unique_ptr<KvoTovani::Connections> registry;
};

TEST_P(TranslationTexts, ASetAtTheLimitIsStoredOnePastItNever)
{
    const TextsCase& row = GetParam();
    ProtocolLimits limits;
    limits.translationTexts = 4 * row.perText;
    KvoTovani::setProtocolLimits(limits);
    SeamConnection(*registry, 0);
    SeamConnection(*registry, 1);

    store(0, setWith(row.where, 4));
    bruk::tr_engine table;
    EXPECT_TRUE(registry->getTrEngine(0, table));
    EXPECT_EQ(table.version, "2");
    EXPECT_TRUE(hooks.calls.filter("limitReached").isEmpty());

    const std::string past = setWith(row.where, 5);
    registry->setTrEngine(1, QByteArray::fromStdString(past));
    EXPECT_FALSE(stored(1));
    EXPECT_EQ(hooks.calls.filter("limitReached 1 ").size(), 1) << hooks.calls.join(" | ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Sections, TranslationTexts,
                         testing::Values(TextsCase{"translations", 1}, TextsCase{"aliases", 3},
                                         TextsCase{"languages", 1}, TextsCase{"language_data", 1}),
                         [](const auto& param) { return std::string(param.param.where); });

class TranslationLimits : public TranslationTexts {};

TEST_F(TranslationLimits, AnUnpackedSizePastTheLimitIsRefusedAndTheStoredSetStays)
{
    SeamConnection(*registry, 0);
    const std::string small = setWith("translations", 1);
    store(0, small);

    ProtocolLimits limits;
    limits.translationBytes = 64;
    KvoTovani::setProtocolLimits(limits);
    registry->setTrEngine(0, QByteArray::fromStdString(setWith("translations", 20)));
    EXPECT_EQ(hooks.calls.filter("limitReached 0 ").size(), 1);
    auto settings = KvoTovani::settingsStore();
    EXPECT_EQ(registry->getConnectionSetting(*settings, 0, QStringLiteral("trEngine")).toByteArray().toStdString(),
              small);
}

TEST_F(TranslationLimits, AStoredSetPastTheLimitsIsRefusedAtStart)
{
    SeamConnection(*registry, 0);
    store(0, setWith("translations", 5));
    bruk::tr_engine table;
    ASSERT_TRUE(registry->getTrEngine(0, table));

    // A later start, with lower limits than the set was stored under.
    ProtocolLimits limits;
    limits.translationTexts = 4;
    KvoTovani::setProtocolLimits(limits);
    registry = connections_test::makeRegistry();
    SeamConnection(*registry, 0);
    EXPECT_FALSE(registry->getTrEngine(0, table));
    EXPECT_FALSE(registry->getTrEngine(0, table));
    EXPECT_EQ(hooks.calls.filter("limitReached 0 ").size(), 1);
    EXPECT_TRUE(stored(0));
}

}  // namespace
