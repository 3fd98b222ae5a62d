#pragma once

#include "rewrite/line_buffer.h"
#include "settings/setting_table.h"

#include <string>
#include <string_view>

namespace tessam {

// What became of the calls of scaled setters on one line.
struct LineOutcome {
    // The line's call was scaled: the report begins with its Changed line.
    bool scaled = false;
    // The scaled call's new text is not its old text (0 scaled stays 0), so
    // the line is rewritten.
    bool changed = false;
    // Calls left as they are, each with a Skipped line in the report.
    int skips = 0;
};

// Looks at one line of a script. When it calls a setter of `table` whose
// multiplier is not 1, the call is rewritten in place with its value scaled and
// `report` receives the change report (a call whose new text is its old one
// is reported, and leaves the line as it is); when such a call cannot be scaled the
// line stays as it is and `report` says why. Every further mention of such a
// setter as a call on the line stays too and gets a Skipped line of its own,
// in the order they stand on the line. A line with none of them is left alone
// and `report` is left empty. On the line that opens a script, names begin
// after a UTF-8 byte-order mark at its start.
LineOutcome rewriteLine(LineBuffer& line, std::string& report,
                        const SettingTable& table = settingTable,
                        LinePlace place = LinePlace::later);

// The same for a line that stands elsewhere, `text` (at most lineCapacity
// characters): a rewritten line is written into `rewritten`, which may hold
// `text` itself; a line left alone leaves `rewritten` as it was.
LineOutcome rewriteLine(std::string_view text, LineBuffer& rewritten, std::string& report,
                        const SettingTable& table = settingTable,
                        LinePlace place = LinePlace::later);

} // namespace tessam
