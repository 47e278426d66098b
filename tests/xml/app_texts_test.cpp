// Every marked-up source text of the application renders through the
// fallback translation, for widgets and for HTML, without losing a word.
#include "tr/bruk_tr_apply.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> app_texts()
{
    std::ifstream in(std::string(TEST_SOURCE_DIR) + "/xml/app_texts.txt");
    std::vector<std::string> texts;
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            texts.push_back(line);
    return texts;
}

// The words of a text outside its markup, in order.
std::string visible_words(const std::string& text)
{
    std::string words;
    bool in_tag = false;
    for (const char c : text) {
        if (c == '<')
            in_tag = true;
        else if (c == '>')
            in_tag = false;
        else if (!in_tag && std::isalnum(static_cast<unsigned char>(c)))
            words += c;
    }
    return words;
}

TEST(AppTexts, FixtureIsComplete)
{
    EXPECT_EQ(app_texts().size(), 25u);
}

TEST(AppTexts, RenderInBothOutputs)
{
    for (const std::string& raw : app_texts()) {
        const std::string body = raw.substr(raw.find(']') + 1);
        for (const char* output : {"gui", "html"}) {
            std::string text = raw;
            ASSERT_TRUE(bruk::null_translation(text, output, false)) << output << ": " << raw;
            EXPECT_FALSE(text.empty()) << output << ": " << raw;
            EXPECT_EQ(visible_words(text), visible_words(body)) << output << ": " << raw;
        }
    }
}

}  // namespace
