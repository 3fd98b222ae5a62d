// tessam-undo: takes back the newest run of the tool under the folders
// named, from the journals that run kept.

#include "app/console.h"
#include "app/hints.h"
#include "app/refusals.h"
#include "app/summary.h"
#include "app/undo.h"
#include "app/version.h"
#include "platform/command_line.h"
#include "platform/console_window.h"
#include "platform/disk_file_system.h"
#include "platform/interruptions.h"
#include "platform/standard_streams.h"
#include "settings/argument_parser.h"
#include "settings/decimal_number.h"
#include "settings/setting_table.h"

#include <string>
#include <string_view>
#include <vector>

namespace tessam {
namespace {

constexpr std::string_view programName = "tessam-undo";

// No run was found to take back.
constexpr int statusNoRun = 1;

// clang-format off
constexpr std::string_view undoHelpText =
    "Tessam By Tolvrin (Hasselbry)\n"
    "tessam-undo TargetFiles\n"
    "\n"
    "Takes back the newest run of tessam recorded in the folders named and\n"
    "below them: each script that run replaced gets its old file back, with\n"
    "its bytes, time, owner and permissions. A second undo takes back the run\n"
    "before it. A script changed since that run is left as it is, and its old\n"
    "file stays in the journal (.tessam) of the folder named to that run.\n";

constexpr std::string_view undoUsageText =
    "Tessam By Tolvrin (Hasselbry)\n"
    "tessam-undo TargetFiles\n"
    "For Help use \"tessam-undo -help\"\n";
// clang-format on

struct Ending {
    int status = 0;
    int interruption = 0;
    std::string closingWords;
};

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
    }
    return text;
}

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
        lines.push_back("Hint: " + argument + " is an option of tessam; tessam-undo takes a " +
                        "run back as it was, with no options.\n");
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
    const RunOptions options = parseArguments(
        count, argumentVector.data(), scratch,
        platform::readsWindowsQuoting ? HelpForms::dashedAndSlashed : HelpForms::dashed);
    if (options.helpRequested) {
        writeConsole(undoHelpText);
        return {};
    }
    if (options.versionRequested) {
        writeConsole(std::string(programName) + " " + std::string(version) + "\n");
        return {};
    }
    platform::DiskFileSystem disk(reportFiles);
    const HintContext context{platform::readsWindowsQuoting, [&disk](const std::string& name) {
                                  return disk.attributes(name) != platform::invalidFileAttributes;
                              }};
    if (std::vector<std::string> refusals = undoRefusals(argumentVector, options, context);
        !refusals.empty()) {
        return {statusRefused, 0, joined(refusals) + std::string(nothingChanged)};
    }
    TargetList targets;
    for (std::size_t at = 0; at < options.roles.size(); ++at) {
        targets.emplace_back(argumentVector[at + 1]);
    }
    if (targets.empty()) {
        writeConsole(undoUsageText);
        return {statusUsage, 0, {}};
    }
    ConsoleReports console;
    const platform::ProcessInterruptions interruptions;
    const UndoCounts counts = takeBackNewestRun(disk, console, interruptions, targets);
    const int interruption = interruptions.status();
    if (interruption != 0) {
        writeConsole("Undo interrupted\n");
    }
    if (!counts.found) {
        std::string names;
        for (const std::string& target : targets) {
            names += (names.empty() ? "" : ", ") + target;
        }
        return {interruption != 0 ? interruption : statusNoRun, interruption,
                "No run to take back in " + names + ".\n"};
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
    std::vector<const char*> argumentVector;
    for (const std::string& argument : arguments) {
        argumentVector.push_back(argument.c_str());
    }
    const Ending ending = undoTargets(argumentVector, reportFiles);
    int status = ending.status;
    flushConsole();
    bool lost = false;
    if (!ending.closingWords.empty()) {
        lost = !platform::writeStandardError(ending.closingWords);
    }
    std::string failure;
    if (!consoleWasWritten(failure)) {
        platform::writeStandardError("Reports could not be written: " + failure + "\n");
        lost = true;
    }
    if (lost && (status == 0 || status == statusNotAllDealtWith)) {
        status = statusReportsLost;
    }
    // As the run: a window made for this undo alone stays until a key.
    const bool windowGoes = ending.interruption != 0 && ending.interruption != 130;
    if (!windowGoes && platform::aloneInOwnConsole()) {
        platform::holdOwnConsole(programName, false);
    }
    return status;
}

} // namespace
} // namespace tessam

int main(int argc, char** argv) {
    return tessam::undoMain(tessam::platform::commandLineArguments(argc, argv));
}
