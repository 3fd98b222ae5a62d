// Fuzz target for the line rewriter and the line copier, built by the fuzz
// preset (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer).
//
// An input is a five-byte header and a script: the first three bytes tell
// which of the 21 setters are scaled (one bit each), the fourth which
// multiplier each of them gets, the fifth the read size of the copy.

#include "rewrite/line_copier.h"
#include "rewrite/rewrite_line.h"

#include "../unit/read_in_pieces.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace tessam {
namespace {

// The reports are checked line by line by the rewriter's own check.
const PrintText ignoreReports = [](std::string_view) {};

constexpr std::size_t headerSize = 5;

// Ordinary ones, one that makes counts out of range, one that leaves a
// real's product beyond a double, and the signs and zero.
constexpr double multipliers[] = {2.0, 0.5, 1.2, 0.3, -1.0, 0.0, 1e300, 1e10};

void check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

SettingTable tableFrom(const std::uint8_t* header) {
    SettingTable table = makeSettingTable();
    const std::uint32_t scaled = header[0] | header[1] << 8 | header[2] << 16;
    for (std::size_t row = 0; row < table.size(); ++row) {
        if (scaled & (1u << row)) {
            table[row].multiplier = multipliers[(header[3] + row) % std::size(multipliers)];
        }
    }
    return table;
}

// The '.' setter '(' mentions of scaled setters, written out as text.
int mentionsOfScaledSetters(std::string_view text, const SettingTable& table) {
    int count = 0;
    for (std::size_t at = text.find('.'); at != std::string_view::npos;
         at = text.find('.', at + 1)) {
        for (const SettingRule& rule : table) {
            std::string_view after = text.substr(at + 1);
            if (rule.multiplier != 1.0 && after.size() > rule.setterName.size() &&
                after.starts_with(rule.setterName) && after[rule.setterName.size()] == '(') {
                ++count;
            }
        }
    }
    return count;
}

int linesIn(std::string_view report) {
    return static_cast<int>(std::count(report.begin(), report.end(), '\n'));
}

void checkLine(std::string_view read, const SettingTable& table) {
    LineBuffer line;
    std::memcpy(line.text.data(), read.data(), read.size());
    line.length = read.size();
    std::string report = "stale";
    LineOutcome outcome = rewriteLine(line, report, table);
    const std::string_view written = lineText(line);

    check(written.size() <= lineCapacity, "a rewritten line fits 4095 characters");
    if (!outcome.changed) {
        check(written == read, "a line not rewritten stays byte for byte");
    }
    const bool reported = outcome.changed || outcome.skips > 0;
    check(report.empty() == !reported, "a report exactly for a line with calls");
    if (reported) {
        check(report.back() == '\n' && (report.size() < 2 || report[report.size() - 2] != '\n'),
              "a report ends in one line end");
        check(linesIn(report) == static_cast<int>(outcome.changed) + outcome.skips,
              "one report line for each change and skip");
        check(report.starts_with(outcome.changed ? "Changed " : "Skipped "),
              "the line's own call is reported first");
    }
    // A NUL anywhere on the line, before a call or after it, exempts none.
    check(mentionsOfScaledSetters(read, table) == static_cast<int>(outcome.changed) + outcome.skips,
          "every call of a scaled setter is changed or skipped");
    check(!outcome.changed || read.find('\0') == std::string_view::npos,
          "a line with a NUL is not rewritten");
    check(report.find('\0') == std::string::npos, "no report holds a NUL");
}

struct Copy {
    CopyResult result;
    std::string output;
};

Copy copyAt(std::string_view script, std::size_t readSize, LineEnds lineEnds,
            const SettingTable& table) {
    Copy copy;
    ReadBytes read = readInPieces(script, readSize);
    WriteBytes write = [&](const char* data, std::size_t size, std::string&) {
        copy.output.append(data, size);
        return true;
    };
    copy.result = copyLines(read, write, lineEnds, table, 0, ignoreReports);
    return copy;
}

// A script is left alone exactly when its copy would repeat its bytes with
// no call rewritten; a look fails only where the copy fails.
void checkLook(std::string_view script, std::size_t readSize, LineEnds lineEnds,
               const SettingTable& table, const Copy& copy) {
    ReadBytes read = readInPieces(script, readSize);
    const LookResult look = lookAtLines(read, lineEnds, table, 0, nullptr);
    const bool same = copy.result.copied && copy.result.changes == 0 && copy.output == script;
    check((look.finding == LookFinding::sameBytes) == same,
          "a look finds no change exactly where the copy repeats the script");
    check(look.finding != LookFinding::failed || !copy.result.copied,
          "a look fails only where the copy does");
    check(look.finding != LookFinding::sameBytes || look.skips == copy.result.skips,
          "a look counts the copy's Skipped lines");
}

void checkCopy(std::string_view script, std::size_t readSize, const SettingTable& table) {
    for (LineEnds lineEnds : {LineEnds::Kept, LineEnds::CrLf}) {
        Copy whole = copyAt(script, script.size() + 1, lineEnds, table);
        for (std::size_t size : {readSize, std::size_t{1}}) {
            Copy pieces = copyAt(script, size, lineEnds, table);
            check(pieces.result.copied == whole.result.copied &&
                      pieces.result.failure == whole.result.failure &&
                      pieces.result.changes == whole.result.changes &&
                      pieces.result.skips == whole.result.skips,
                  "a copy comes out the same at any read size");
            check(pieces.output == whole.output, "a copy writes the same bytes at any read size");
            checkLook(script, size, lineEnds, table, whole);
        }
    }
}

} // namespace
} // namespace tessam

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Nothing of the tool's may mix into the fuzzer's own output, on stderr.
    return std::freopen("/dev/null", "w", stdout) == nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tessam;
    if (size < headerSize) {
        return 0;
    }
    const SettingTable table = tableFrom(data);
    const std::size_t readSize = std::size_t{data[4]} + 1;
    const std::string_view script(reinterpret_cast<const char*>(data) + headerSize,
                                  size - headerSize);

    // Each line as the copier hands it over: without its LF, at most 4095
    // characters.
    std::size_t start = 0;
    while (start <= script.size()) {
        std::size_t end = std::min(script.find('\n', start), script.size());
        std::string_view line = script.substr(start, end - start);
        checkLine(line.substr(0, std::min(line.size(), lineCapacity)), table);
        start = end + 1;
    }
    checkCopy(script, readSize, table);
    return 0;
}
