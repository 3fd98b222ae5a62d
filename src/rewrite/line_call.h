#pragma once

// The call a line is rewritten for, its first: split into its parts, its
// value scaled, reported, and written into the line.

#include "rewrite/line_buffer.h"
#include "settings/setting_table.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tessam {

// The line's call as it is to be written: everything before the index's end
// stays where it stands.
struct CallRewrite {
    std::size_t valueStart = 0;
    std::string_view separator;
    std::string newText;
    std::string_view tail;
    std::size_t length = 0;
    // What the separator and the new value take the place of.
    std::string_view oldValue;

    bool changesText() const {
        return oldValue.size() != separator.size() + newText.size() ||
               !oldValue.starts_with(separator) || oldValue.substr(separator.size()) != newText;
    }
};

// Splits the line's call, whose '.' and '(' are at `dot` and `open`, and
// scales it; its object begins at `nameStart`. True with `rewrite` filled and
// the change report appended; false with the Skipped line appended instead.
bool scaleLineCall(std::string_view text, std::size_t nameStart, std::size_t dot, std::size_t open,
                   const SettingRule& rule, std::string& report, CallRewrite& rewrite);

// Writes the rewritten line into `line`, from `text`, which is the line as
// it was, in `line` itself or anywhere else.
void writeRewrite(std::string_view text, LineBuffer& line, const CallRewrite& rewrite);

} // namespace tessam
