#include "app/program.h"

#include "app/console.h"
#include "app/summary.h"
#include "platform/console_window.h"
#include "settings/texts.h"

namespace tessam {
namespace {

// Whether both streams reach one place, a terminal or one log ("> log
// 2>&1"), where what standard error says would go on standard output's
// last line.
bool sharePlace(const platform::ReportFiles& reportFiles) {
    return (platform::standardOutputIsTerminal() && platform::standardErrorIsTerminal()) ||
           (reportFiles.output != platform::noFileIdentity &&
            reportFiles.output == reportFiles.error);
}

} // namespace

std::vector<const char*> argumentPointers(const std::vector<std::string>& arguments) {
    std::vector<const char*> pointers;
    pointers.reserve(arguments.size());
    for (const std::string& argument : arguments) {
        pointers.push_back(argument.c_str());
    }
    return pointers;
}

HelpForms helpForms() {
    return platform::readsWindowsQuoting ? HelpForms::dashedAndSlashed : HelpForms::dashed;
}

HintContext hintContextOn(platform::FileSystem& files) {
    return {platform::readsWindowsQuoting, [&files](const std::string& name) {
                return files.attributes(name) != platform::invalidFileAttributes;
            }};
}

int endProgram(const Ending& ending, const platform::ReportFiles& reportFiles,
               std::string_view program) {
    int status = ending.status;
    // The closing words come after every report, where both show on one
    // terminal, and on a line of their own.
    flushConsole();
    bool midLine = ending.midLine && sharePlace(reportFiles);
    // The reports are the only record of a run that cannot be repeated
    // safely, and the closing words what a user reads first: losing either
    // is no success, and says more than a run that could not deal with
    // every target.
    bool lost = false;
    if (!ending.closingWords.empty()) {
        lost = !platform::writeStandardError((midLine ? "\n" : "") + ending.closingWords);
        midLine = false;
    }
    std::string failure;
    if (!consoleWasWritten(failure)) {
        platform::writeStandardError(std::string(midLine ? "\n" : "") +
                                     texts::reportsNotWritten(failure));
        midLine = false;
        lost = true;
    }
    if (lost && (status == 0 || status == statusNotAllDealtWith)) {
        status = statusReportsLost;
    }
    // A window made for this program alone would close before anything in
    // it could be read; one that is being closed (143), or a session that
    // ends, is not held back. Ctrl-C (130) stops only the work.
    const bool windowGoes = ending.interruption != 0 && ending.interruption != 130;
    if (!windowGoes && platform::aloneInOwnConsole()) {
        platform::holdOwnConsole(program, midLine);
    }
    return status;
}

} // namespace tessam
