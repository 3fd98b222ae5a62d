#include "app/near_options.h"

#include "app/joined.h"
#include "settings/decimal_number.h"
#include "settings/setting_table.h"
#include "settings/texts.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace tessam {
namespace {

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

// Short names are told apart by fewer slips.
int slipsAllowed(std::string_view name) { return name.size() >= 5 ? 2 : 1; }

// An argument as an option that was meant: its name without the dashes and
// the multiplier written into it.
struct MeantOption {
    std::string name;
    std::string value;
    bool hasValue = false;
    bool otherDashes = false;
    bool otherCase = false;
    std::vector<std::string> names;
    std::string why;
};

// The names it may stand for: one the help text lists that is no option,
// the same name in lower case, or the nearest within a slip or two.
void findNames(MeantOption& meant) {
    const std::string lower = lowerCase(meant.name);
    for (const auto& [listed, real] :
         {std::pair{"angaccel", "aaccel"}, {"angvelocity", "avelocity"}}) {
        if (lower == listed) {
            meant.names = {real};
            meant.why = texts::listedInHelp(real);
            return;
        }
    }
    std::vector<std::string> candidates{"help"};
    for (const SettingRule& rule : settingTable) {
        candidates.emplace_back(rule.option.substr(1));
    }
    int nearest = 3;
    for (const std::string& candidate : candidates) {
        int distance = editDistance(lower, candidate);
        if (distance > slipsAllowed(candidate) || distance > nearest) {
            continue;
        }
        if (distance < nearest) {
            meant.names.clear();
            nearest = distance;
        }
        meant.names.push_back(candidate);
    }
    meant.otherCase = nearest == 0 && lower != meant.name;
}

// Where a multiplier written into the argument itself begins, and so where
// its name ends: after a '=' or a blank ("-speed 2" in quotes, as a batch
// file may hand it on), or as a number right after the name ("-speed2").
struct WrittenIn {
    std::size_t nameEnd = std::string_view::npos;
    std::size_t valueStart = std::string_view::npos;
};

WrittenIn findWrittenIn(std::string_view body) {
    if (std::size_t separator = body.find_first_of("= \t"); separator != std::string_view::npos) {
        return {separator, separator + 1};
    }
    // No option's name holds a digit; an 'e' before the digits may end it.
    const std::size_t tail = body.find_last_not_of("0123456789.+-eE") + 1;
    const std::size_t start = body.find_first_of("0123456789.+-", tail);
    double ignored = 0.0;
    if (start == std::string_view::npos || start == 0 ||
        !readPlainNumber(body.substr(start), ignored)) {
        return {};
    }
    return {start, start};
}

// The dashes that word processors and web pages put in place of a '-', in
// UTF-8: the hyphens, the figure dash, the en and em dashes, the bar, and the
// minus sign. A command copied from a forum post comes with them.
constexpr std::string_view typographicDashes[] = {
    "\xE2\x80\x90", "\xE2\x80\x91", "\xE2\x80\x92", "\xE2\x80\x93",
    "\xE2\x80\x94", "\xE2\x80\x95", "\xE2\x88\x92",
};

// The length of the dash `text` begins with, 0 where it begins with none.
std::size_t dashLength(std::string_view text) {
    if (text.starts_with('-')) {
        return 1;
    }
    for (std::string_view dash : typographicDashes) {
        if (text.starts_with(dash)) {
            return dash.size();
        }
    }
    return 0;
}

// The argument without the dashes it begins with; `oneDash` tells whether
// they were one '-' and no more.
std::string_view withoutDashes(std::string_view argument, bool& oneDash) {
    std::string_view rest = argument;
    int dashes = 0;
    bool typographic = false;
    for (std::size_t length = dashLength(rest); length > 0; length = dashLength(rest)) {
        typographic = typographic || rest[0] != '-';
        rest.remove_prefix(length);
        ++dashes;
    }
    oneDash = dashes == 1 && !typographic;
    return rest;
}

MeantOption readMeant(std::string_view argument) {
    MeantOption meant;
    bool oneDash = true;
    // A blank at the end holds no multiplier.
    std::string_view body = trimWhiteSpace(withoutDashes(argument, oneDash));
    meant.otherDashes = !oneDash;
    if (WrittenIn written = findWrittenIn(body); written.nameEnd != std::string_view::npos) {
        meant.value = trimWhiteSpace(body.substr(written.valueStart));
        meant.hasValue = true;
        body = body.substr(0, written.nameEnd);
    }
    meant.name = body;
    if (!meant.name.empty()) {
        findNames(meant);
    }
    return meant;
}

std::string reasonsOf(const MeantOption& meant) {
    std::vector<std::string> reasons;
    if (!meant.why.empty()) {
        reasons.push_back(meant.why);
    }
    // Help is asked for with two dashes too, and takes no multiplier.
    const bool helpAlone = meant.names == std::vector<std::string>{"help"};
    if (meant.otherDashes && !helpAlone) {
        reasons.emplace_back(texts::oneDash);
    }
    if (meant.otherCase) {
        reasons.emplace_back(texts::lowerCase);
    }
    if (meant.hasValue && !helpAlone) {
        reasons.emplace_back(texts::multiplierApart);
    }
    return joined(reasons, texts::reasonSeparator);
}

} // namespace

bool beginsWithDash(std::string_view argument) { return dashLength(argument) > 0; }

NearOptions findNearOptions(std::string_view argument) {
    MeantOption meant = readMeant(argument);
    if (meant.names.empty()) {
        return {};
    }
    std::string reasons = reasonsOf(meant);
    return {std::move(meant.names), std::move(reasons), std::move(meant.value)};
}

std::string suggestedCommands(const std::vector<std::string>& names, std::string_view value) {
    std::string joined;
    for (std::size_t at = 0; at < names.size(); ++at) {
        if (at > 0) {
            joined += at + 1 == names.size() ? texts::lastListSeparator : texts::listSeparator;
        }
        const std::string& name = names[at];
        if (name == "help") {
            texts::suggestedOption.appendTo(joined, name);
        } else {
            texts::suggestedCommand.appendTo(joined, name, value);
        }
    }
    return joined;
}

int editDistance(std::string_view from, std::string_view to) {
    // Three rows of the table: the row before last, the last, and this one.
    const std::size_t width = to.size() + 1;
    std::vector<int> twoBack(width), previous(width), current(width);
    for (std::size_t j = 0; j < width; ++j) {
        previous[j] = static_cast<int>(j);
    }
    for (std::size_t i = 1; i <= from.size(); ++i) {
        current[0] = static_cast<int>(i);
        for (std::size_t j = 1; j < width; ++j) {
            int replaced = previous[j - 1] + (from[i - 1] == to[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, replaced});
            if (i > 1 && j > 1 && from[i - 1] == to[j - 2] && from[i - 2] == to[j - 1]) {
                current[j] = std::min(current[j], twoBack[j - 2] + 1);
            }
        }
        std::swap(twoBack, previous);
        std::swap(previous, current);
    }
    return previous[to.size()];
}

} // namespace tessam
