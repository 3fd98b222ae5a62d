#pragma once

// What the programs share around their own work: their command line as it
// is read here, and their end (the closing words after every report, the
// status that tells whether they were all written, and a console window of
// their own held open for them to be read).

#include "app/hints.h"
#include "platform/file_system.h"
#include "platform/standard_streams.h"
#include "settings/argument_parser.h"

#include <string>
#include <string_view>
#include <vector>

namespace tessam {

// The arguments as the parser reads them: pointers into `arguments`, which
// must outlive them.
std::vector<const char*> argumentPointers(const std::vector<std::string>& arguments);

// Where programs split their own command line, "/?" is how they are asked
// for help.
HelpForms helpForms();

// The hints' and the refusals' context: the quoting this platform reads, and
// whether a name is there on `files`.
HintContext hintContextOn(platform::FileSystem& files);

// How a program's work ended: its status, and what it says on standard error
// once its reports are out.
struct Ending {
    int status = 0;
    // The interruption's status, 0 if there was none.
    int interruption = 0;
    std::string closingWords;
    // Standard output ends part way into a line: the help and usage texts
    // have no final newline.
    bool midLine = false;
};

// Flushes standard output, writes the closing words and holds a console
// window made for `program` alone until a key; returns the exit status.
int endProgram(const Ending& ending, const platform::ReportFiles& reportFiles,
               std::string_view program);

} // namespace tessam
