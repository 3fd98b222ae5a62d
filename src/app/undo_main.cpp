// tessam-undo: takes back the newest run of the tool under the folders
// named, from the journals that run kept.

#include "app/console.h"
#include "app/hints.h"
#include "app/joined.h"
#include "app/program.h"
#include "app/refusals.h"
#include "app/summary.h"
#include "app/undo.h"
#include "app/version.h"
#include "platform/command_line.h"
#include "platform/disk_file_system.h"
#include "platform/interruptions.h"
#include "platform/standard_streams.h"
#include "settings/argument_parser.h"
#include "settings/decimal_number.h"
#include "settings/setting_table.h"
#include "settings/texts.h"

#include <string>
#include <string_view>
#include <vector>

namespace tessam {
namespace {

// No run was found to take back.
constexpr int statusNoRun = 1;

bool isRunOption(std::string_view argument) {
    return findRuleByOption(settingTable, argument) != nullptr;
}

// The slips that stop an undo before it touches anything: the run's own
// (an argument that looks like an option and names nothing there), and a
// multiplier, which an undo has no use for: it takes a run back as it was.
std::vector<std::string> undoRefusals(const std::vector<const char*>& argumentVector,
                                      RunOptions options, const HintContext& context) {
    std::vector<std::string> lines;
    const int count = static_cast<int>(argumentVector.size());
    for (std::size_t at = 0; at < options.roles.size(); ++at) {
        const std::string argument = argumentVector[at + 1];
        if (!isRunOption(argument) || context.exists(argument)) {
            continue;
        }
        lines.push_back(texts::runOptionInUndo(argument));
        options.roles[at] = ArgumentRole::option;
        // Its multiplier goes with it.
        double value = 0.0;
        if (at + 1 < options.roles.size() && readPlainNumber(argumentVector[at + 2], value) &&
            !context.exists(argumentVector[at + 2])) {
            options.roles[at + 1] = ArgumentRole::value;
        }
    }
    std::vector<std::string> runs = chooseRefusals(count, argumentVector.data(), options, context);
    lines.insert(lines.end(), runs.begin(), runs.end());
    return lines;
}

Ending undoTargets(const std::vector<const char*>& argumentVector,
                   const platform::ReportFiles& reportFiles) {
    const int count = static_cast<int>(argumentVector.size());
    // A table of its own: an undo sets no multiplier.
    SettingTable scratch = makeSettingTable();
    const RunOptions options = parseArguments(count, argumentVector.data(), scratch, helpForms());
    if (options.helpRequested) {
        writeConsole(texts::undoHelpText);
        return {};
    }
    if (options.versionRequested) {
        writeConsole(texts::versionLine(texts::undoProgram, version));
        return {};
    }
    platform::DiskFileSystem disk(reportFiles);
    const HintContext context = hintContextOn(disk);
    if (std::vector<std::string> refusals = undoRefusals(argumentVector, options, context);
        !refusals.empty()) {
        return {statusRefused, 0, joined(refusals) + std::string(texts::nothingChanged)};
    }
    TargetList targets;
    for (std::size_t at = 0; at < options.roles.size(); ++at) {
        targets.emplace_back(argumentVector[at + 1]);
    }
    if (targets.empty()) {
        writeConsole(texts::undoUsageText);
        return {statusUsage, 0, {}};
    }
    ConsoleReports console;
    const platform::ProcessInterruptions interruptions;
    const UndoCounts counts = takeBackNewestRun(disk, console, interruptions, targets);
    const int interruption = interruptions.status();
    if (interruption != 0) {
        writeConsole(texts::undoInterrupted);
    }
    if (!counts.found) {
        return {interruption != 0 ? interruption : statusNoRun, interruption,
                texts::noRunToTakeBack(joined(targets, texts::listSeparator))};
    }
    int status = 0;
    if (interruption != 0) {
        status = interruption;
    } else if (counts.skipped > 0 || counts.failures > 0 || counts.missing > 0) {
        status = statusNotAllDealtWith;
    }
    return {status, interruption, undoSummary(counts, interruption != 0)};
}

int undoMain(const std::vector<std::string>& arguments) {
    const platform::ReportFiles reportFiles = platform::prepareStandardStreams();
    // As the run: a window made for this undo alone stays until a key.
    return endProgram(undoTargets(argumentPointers(arguments), reportFiles), reportFiles,
                      texts::undoProgram);
}

} // namespace
} // namespace tessam

int main(int argc, char** argv) {
    return tessam::undoMain(tessam::platform::commandLineArguments(argc, argv));
}
