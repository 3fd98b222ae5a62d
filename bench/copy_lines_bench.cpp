// Lines per second for a whole script through the line copier, from memory
// to memory: the updater's own cost, without the file system.

#include "rewrite/line_copier.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace tessam {
namespace {

// The reports are not what is timed.
const PrintText discardReports = [](std::string_view) {};

// A script in the usual shape: about a third of its lines setter calls.
std::string makeScript(int blocks, int& lines) {
    std::string script = "import App\n\ndef LoadPropertySet(pObj):\n";
    lines = 3;
    for (int i = 0; i < blocks; ++i) {
        script += "\tprop = App.HullProperty_Create(\"Hull\")\n"
                  "\tprop.SetMaxCondition(" +
                  std::to_string(1000 + i) +
                  ".0)\n"
                  "\tprop.SetMaxTorpedoes(0, " +
                  std::to_string(10 + i % 90) +
                  ")\n"
                  "\tprop.SetMaxSpeed(7.5)\n"
                  "\t# a comment line that is no call of any setter at all\n"
                  "\tpObj.AddToSet(\"Scene Root\", prop)\n";
        lines += 6;
    }
    return script;
}

void WholeScriptInMemory(benchmark::State& state) {
    SettingTable table = makeSettingTable();
    findRuleByOption(table, "-maxcondition")->multiplier = 2.0;
    findRuleByOption(table, "-maxtorpedos")->multiplier = 1.2;
    int lines = 0;
    const std::string script = makeScript(static_cast<int>(state.range(0)), lines);
    std::string output;
    output.reserve(script.size() * 2);
    for (auto _ : state) {
        std::size_t offset = 0;
        ReadBytes read = [&](std::string_view& bytes, std::string&) {
            bytes = std::string_view(script).substr(offset, scriptReadSize);
            offset += bytes.size();
            return true;
        };
        output.clear();
        WriteBytes write = [&](const char* data, std::size_t size, std::string&) {
            output.append(data, size);
            return true;
        };
        CopyResult result = copyLines(read, write, LineEnds::Kept, table, 0, discardReports);
        benchmark::DoNotOptimize(result.copied);
    }
    state.SetItemsProcessed(state.iterations() * lines);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(script.size()));
}
BENCHMARK(WholeScriptInMemory)->Arg(50)->Arg(1000);

} // namespace
} // namespace tessam

// The copier reports its changes on standard output; the figures go to
// standard error so that the reports can be thrown away.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    std::freopen("/dev/null", "w", stdout);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
