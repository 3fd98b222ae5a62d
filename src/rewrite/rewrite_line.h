#pragma once

#include "rewrite/line_buffer.h"
#include "settings/setting_table.h"

#include <string>

namespace tessam {

enum class LineOutcome {
    Unchanged,
    Changed,
    // A call that the table names but that cannot be scaled.
    Skipped,
};

// Looks at one line of a script. When it calls a setter of `table` whose
// multiplier is not 1, the call is rewritten in place with its value scaled and
// `report` receives the change report; when such a call cannot be scaled the
// line stays as it is and `report` says why. Every other line is left alone
// and `report` is left empty.
LineOutcome rewriteLine(LineBuffer& line, std::string& report,
                        const SettingTable& table = settingTable);

} // namespace tessam
