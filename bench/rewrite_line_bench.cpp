// Lines per second through the rewriter, for the kinds of line a script holds.

#include "rewrite/rewrite_line.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace tessam {
namespace {

const SettingTable& scalingTable() {
    static const SettingTable table = [] {
        SettingTable scaled = makeSettingTable();
        findRuleByOption(scaled, "-maxcondition")->multiplier = 2.0;
        findRuleByOption(scaled, "-maxtorpedos")->multiplier = 1.2;
        findRuleByOption(scaled, "-maxshields")->multiplier = 0.5;
        return scaled;
    }();
    return table;
}

void runLines(benchmark::State& state, const std::vector<std::string>& lines) {
    const SettingTable& table = scalingTable();
    LineBuffer line;
    std::string report;
    std::size_t next = 0;
    for (auto _ : state) {
        const std::string& text = lines[next];
        next = next + 1 == lines.size() ? 0 : next + 1;
        std::memcpy(line.text.data(), text.data(), text.size());
        line.length = text.size();
        rewriteLine(line, report, table);
        benchmark::DoNotOptimize(line.text.data());
        benchmark::DoNotOptimize(report.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void OrdinaryPythonLines(benchmark::State& state) {
    runLines(state, {"import App",
                     "def LoadPropertySet(pObj):", "\tprop = App.HullProperty_Create(\"Hull\")",
                     "\tpObj.AddToSet(\"Scene Root\", prop)", "",
                     "\t# Engines and their limits follow.", "\tprop.SetRepairComplexity(2.0)"});
}
BENCHMARK(OrdinaryPythonLines);

// The fast path: a line without a '.' holds no call and leaves after one scan.
void LinesWithoutADot(benchmark::State& state) {
    runLines(state, {"import App", "def LoadPropertySet(pObj):", "",
                     "\t# Engines and their limits follow", "\treturn pObj"});
}
BENCHMARK(LinesWithoutADot);

void SetterLinesWithMultiplierOne(benchmark::State& state) {
    runLines(state, {"\tprop.SetMaxSpeed(7.5)", "\tprop.SetMaxAccel(1.8)",
                     "\tprop.SetMaxProbes(12)", "\tprop.SetBaseSensorRange(2400.0)"});
}
BENCHMARK(SetterLinesWithMultiplierOne);

void RewrittenRealLines(benchmark::State& state) {
    runLines(state, {"\tprop.SetMaxCondition(12000.0)",
                     "\tprop.SetMaxShields(prop.FRONT_SHIELDS, 9000.0)"});
}
BENCHMARK(RewrittenRealLines);

void RewrittenCountLines(benchmark::State& state) {
    runLines(state, {"\tprop.SetMaxTorpedoes(0, 120)", "\tprop.SetMaxTorpedoes(1, 24)"});
}
BENCHMARK(RewrittenCountLines);

// Calls the rewrite leaves as they are, each with its report: a later call
// on a line, an object name with a dot, an indexed call without its index.
void SkippedCallLines(benchmark::State& state) {
    runLines(state, {"\tprop.SetMaxCondition(12000.0); prop.SetMaxCondition(9000.0)",
                     "\tself.prop.SetMaxCondition(12000.0)", "\tprop.SetMaxShields(9000.0)"});
}
BENCHMARK(SkippedCallLines);

// Lines of several calls, none of them or only the first scaled: each of
// their '(' is looked at.
void LinesOfSeveralCalls(benchmark::State& state) {
    runLines(state, {"\tprop.SetMaxSpeed(7.5); prop.SetMaxAccel(1.8); prop.SetMaxProbes(12)",
                     "\tkPoint.SetXYZ(App.TGPoint3(1.0, 2.0, 3.0), App.TGPoint3(0.0, 0.0, 1.0))",
                     "\tprop.SetMaxCondition(12000.0); prop.SetRepairComplexity(2.0)"});
}
BENCHMARK(LinesOfSeveralCalls);

} // namespace
} // namespace tessam
