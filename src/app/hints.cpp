#include "app/hints.h"

#include "settings/texts.h"

#include <algorithm>
#include <string_view>

namespace tessam {
namespace {

using Arguments = std::vector<std::string_view>;
using Roles = std::vector<ArgumentRole>;

// An option whose multiplier was 1: the parser dropped it, and read its
// value again as an argument of its own.
std::vector<std::string> droppedOptionHints(const Arguments& arguments, const Roles& roles) {
    std::vector<std::string> hints;
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        if (roles[at] == ArgumentRole::dropped) {
            hints.push_back(texts::multiplierOfOne(arguments[at], arguments[at + 1]));
        }
    }
    return hints;
}

bool beginsInSingleQuote(std::string_view argument) {
    return argument.starts_with('\'') && !(argument.size() > 1 && argument.ends_with('\''));
}

// What was typed from `at` on as one argument in single quotes: the
// arguments up to the one that ends the quote, with the blanks between them.
std::string singleQuoted(const Arguments& arguments, std::size_t at) {
    std::string typed(arguments[at]);
    if (beginsInSingleQuote(arguments[at])) {
        for (std::size_t next = at + 1; next < arguments.size(); ++next) {
            typed.append(" ").append(arguments[next]);
            if (arguments[next].ends_with('\'')) {
                break;
            }
        }
    }
    return typed;
}

std::string doubleQuotes(std::string_view typed) {
    std::string_view inner = typed;
    if (inner.starts_with('\'')) {
        inner.remove_prefix(1);
    }
    if (inner.ends_with('\'')) {
        inner.remove_suffix(1);
    }
    return texts::doubleQuoted(inner);
}

// Windows hands a program its command line whole, and the program splits it:
// a backslash before a double quote keeps that quote in the text, and single
// quotes are letters like any other.
std::vector<std::string> quoteHints(const Arguments& arguments, const HintContext& context) {
    std::vector<std::string> hints;
    auto firstOf = [&](auto&& holds) {
        auto found = std::find_if(arguments.begin(), arguments.end(), [&](std::string_view a) {
            return holds(a) && !context.names(a);
        });
        return found == arguments.end() ? arguments.size()
                                        : static_cast<std::size_t>(found - arguments.begin());
    };
    std::size_t quoted = firstOf([](std::string_view a) { return a.find('"') != a.npos; });
    if (quoted < arguments.size()) {
        hints.push_back(texts::backslashBeforeQuote(arguments[quoted]));
    }
    std::size_t single =
        firstOf([](std::string_view a) { return a.starts_with('\'') || a.ends_with('\''); });
    if (single < arguments.size()) {
        std::string typed = singleQuoted(arguments, single);
        hints.push_back(texts::singleQuotesKept(typed, doubleQuotes(typed)));
    }
    return hints;
}

// What a command line that ends in the usage text lacks.
std::string lackingHint(const RunOptions& options) {
    if (!options.refusedValues.empty()) {
        return {};
    }
    if (!options.anyMultiplierSet && options.targets.empty()) {
        return std::string(texts::nothingNamed);
    }
    if (!options.anyMultiplierSet) {
        return std::string(texts::noMultiplier);
    }
    if (options.targets.empty()) {
        return std::string(texts::noTarget);
    }
    return {};
}

} // namespace

std::vector<std::string> chooseHints(int argumentCount, const char* const* argumentVector,
                                     const RunOptions& options, const HintContext& context) {
    if (options.helpRequested) {
        return {};
    }
    Arguments arguments(argumentVector + std::min(argumentCount, 1),
                        argumentVector + argumentCount);
    std::vector<std::string> hints;
    if (context.windowsQuoting) {
        hints = quoteHints(arguments, context);
    }
    for (std::string& hint : droppedOptionHints(arguments, options.roles)) {
        hints.push_back(std::move(hint));
    }
    if (std::string lacking = lackingHint(options); !lacking.empty()) {
        hints.push_back(std::move(lacking));
    }
    return hints;
}

} // namespace tessam
