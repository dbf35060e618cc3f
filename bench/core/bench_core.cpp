// Reading a language-file-sized ini text: the harness's first benchmark.
#include "core/IniFile.h"

#include <benchmark/benchmark.h>

// Builds one [String] section of range(0) keys, each value Chinese text plus its number, then
// parses the whole text once per iteration.
static void BM_IniParse(benchmark::State &state)
{
    QString text = QStringLiteral("[String]\n");
    for (int i = 0; i < state.range(0); ++i)
        text += QStringLiteral("Str_%1=文本 %1\n").arg(i);
    for (auto _ : state)
        benchmark::DoNotOptimize(kestrum::IniFile::parse(text));
    // Counts keys, not iterations, so both sizes report comparable per-key rates.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_IniParse)->Arg(100)->Arg(10000);

BENCHMARK_MAIN();
