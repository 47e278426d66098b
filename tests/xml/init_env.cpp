// Every test of this area runs with the entity table and the whitelist built.
#include "tr/bruk_tr_markup.h"
#include "tr/bruk_xml_sax.h"

#include <gtest/gtest.h>

namespace {

class translation_modules : public ::testing::Environment {
public:
    void SetUp() override
    {
        bruk::init_xml_sax();
        bruk::init_translate();
    }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new translation_modules);

}  // namespace
