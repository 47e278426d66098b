// One translation request through the Qt translator's lookup, with 1,000 and
// 10,000 sources in the table set: the time should stay about the same
// (a keyed lookup, not a scan of the set).
#include "core/qtutils_translations.h"

#include "tr/bruk_tr_engine.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

bruk::tr_engine tableSet(int sources)
{
    bruk::tr_engine engine;
    auto& context = engine.translations["gui"]["Main"];
    for (int i = 0; i < sources; ++i)
        context["Source text number " + std::to_string(i)]["de"] = "Quelltext Nummer " + std::to_string(i);
    engine.languages["de"] = {{"NAME", "German"}, {"NATIVE", "Deutsch"}};
    return engine;
}

void bm_translate_one(benchmark::State& state)
{
    const int sources = static_cast<int>(state.range(0));
    const bruk::tr_engine engine = tableSet(sources);
    const std::string source = "Source text number " + std::to_string(sources / 2);
    for (auto _ : state) {
        const QtUtils::translation_call call("Main", source.c_str(), nullptr, nullptr);
        benchmark::DoNotOptimize(call.tr_engine_translation(engine, "de"));
    }
}

BENCHMARK(bm_translate_one)->Arg(1000)->Arg(10000);

}  // namespace
