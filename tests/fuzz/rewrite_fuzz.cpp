// Fuzz target for the line rewriter and the line copier, built by the fuzz
// preset (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer).
//
// An input is a five-byte header and a script: the first three bytes tell
// which of the 21 setters are scaled (one bit each), the fourth which
// multiplier each of them gets, the fifth the read size of the copy.

#include "rewrite/call_scanner.h"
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
#include <vector>

namespace tessam {
namespace {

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

std::vector<std::string_view> reportLines(std::string_view report) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < report.size();) {
        std::size_t end = report.find('\n', start);
        lines.push_back(report.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The scanner that names the calls of a line too long to rewrite, fed this
// line in pieces of `readSize`, names each call as the rewriter's report
// does (the line's own call by its object, unless its arguments were cut).
void checkScanner(std::string_view read, std::size_t readSize, const SettingTable& table,
                  std::string_view report) {
    CallScanner scanner(table, lineCapacity + 1);
    std::vector<FoundCall> found;
    for (std::size_t at = 0; at < read.size(); at += readSize) {
        const std::vector<FoundCall>& calls =
            scanner.take(read.substr(at, readSize), LinePlace::later);
        found.insert(found.end(), calls.begin(), calls.end());
    }
    const std::vector<std::string_view> lines = reportLines(report);
    check(found.size() == lines.size(), "the scanner finds the calls the rewriter reports");
    for (std::size_t i = 0; i < found.size() && i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const std::string head = std::string(" ") + std::string(found[i].setterName) + " of ";
        check((line.starts_with("Changed") || line.starts_with("Skipped")) &&
                  line.substr(7).starts_with(head),
              "the scanner names the setters the rewriter reports, in order");
        const SettingRule* rule = findRuleBySetterName(table, found[i].setterName);
        if (i == 0 && rule->callForm == CallForm::Indexed) {
            continue;
        }
        const std::string_view subject = line.substr(7 + head.size());
        check(subject.starts_with(found[i].subject) &&
                  (subject.substr(found[i].subject.size()).starts_with(": ") ||
                   subject.substr(found[i].subject.size()).starts_with(" from ")),
              "the scanner names what a call is made on as the rewriter does");
    }
}

void checkLine(std::string_view read, std::size_t readSize, const SettingTable& table) {
    LineBuffer line;
    std::memcpy(line.text.data(), read.data(), read.size());
    line.length = read.size();
    std::string report = "stale";
    LineOutcome outcome = rewriteLine(line, report, table);
    const std::string_view written = lineText(line);

    check(written.size() <= lineCapacity, "a rewritten line fits 4095 characters");
    check(outcome.changed == (written != read), "a line is changed exactly when its text is");
    check(!outcome.changed || outcome.scaled, "only a scaled call changes a line");
    const bool reported = outcome.scaled || outcome.skips > 0;
    check(report.empty() == !reported, "a report exactly for a line with calls");
    if (reported) {
        check(report.back() == '\n' && (report.size() < 2 || report[report.size() - 2] != '\n'),
              "a report ends in one line end");
        check(linesIn(report) == static_cast<int>(outcome.scaled) + outcome.skips,
              "one report line for each change and skip");
        check(report.starts_with(outcome.scaled ? "Changed " : "Skipped "),
              "the line's own call is reported first");
    }
    // A NUL anywhere on the line, before a call or after it, exempts none.
    check(mentionsOfScaledSetters(read, table) == static_cast<int>(outcome.scaled) + outcome.skips,
          "every call of a scaled setter is changed or skipped");
    check(!outcome.scaled || read.find('\0') == std::string_view::npos,
          "a line with a NUL is not rewritten");
    check(report.find('\0') == std::string::npos, "no report holds a NUL");
    checkScanner(read, readSize, table, report);
}

struct Copy {
    CopyResult result;
    std::string output;
    std::string reports;
};

Copy copyAt(std::string_view script, std::size_t readSize, LineEnds lineEnds,
            const SettingTable& table) {
    Copy copy;
    ReadBytes read = readInPieces(script, readSize);
    WriteBytes write = [&](const char* data, std::size_t size, std::string&) {
        copy.output.append(data, size);
        return true;
    };
    PrintText print = [&](std::string_view text) { copy.reports.append(text); };
    copy.result = copyLines(read, write, lineEnds, table, 0, print);
    return copy;
}

// A script is left alone exactly when its copy would change no line's
// text; a look fails only where the copy fails.
void checkLook(std::string_view script, std::size_t readSize, LineEnds lineEnds,
               const SettingTable& table, const Copy& copy) {
    ReadBytes read = readInPieces(script, readSize);
    const LookResult look = lookAtLines(read, lineEnds, table, 0, nullptr);
    const bool same = copy.result.copied && copy.result.rewritten == 0;
    check((look.finding == LookFinding::noChange) == same,
          "a look finds no change exactly where the copy changes no line's text");
    check(look.finding != LookFinding::failed || !copy.result.copied,
          "a look fails only where the copy does");
    check(look.finding != LookFinding::noChange || look.skips == copy.result.skips,
          "a look counts the copy's Skipped lines");
    check(look.finding != LookFinding::noChange || look.changes == copy.result.changes,
          "a look counts the copy's Changed lines");
}

// The lines of a script, each with its line end, the last one maybe without.
std::vector<std::string_view> linesOf(std::string_view script) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < script.size();) {
        std::size_t end = std::min(script.find('\n', start), script.size() - 1);
        lines.push_back(script.substr(start, end + 1 - start));
        start = end + 1;
    }
    return lines;
}

// What a copy that keeps line ends holds: every line of the script, with its
// text rewritten or not and its own line end; a last line without one gets
// one. A line too long to rewrite comes out byte for byte, and its calls
// are reported as Skipped for that.
void checkKeptLines(std::string_view script, const Copy& copy, const SettingTable& table) {
    const std::vector<std::string_view> in = linesOf(script);
    const std::vector<std::string_view> out = linesOf(copy.output);
    check(in.size() == out.size(), "a copy has the script's lines");
    int longCalls = 0;
    int allCalls = 0;
    for (std::size_t i = 0; i < in.size() && i < out.size(); ++i) {
        std::string_view text = in[i];
        const bool terminated = text.ends_with('\n');
        if (terminated) {
            text.remove_suffix(text.ends_with("\r\n") ? 2 : 1);
        }
        check(out[i].ends_with('\n'), "every line of a copy ends");
        const int calls = mentionsOfScaledSetters(text, table);
        allCalls += calls;
        if (text.size() <= lineCapacity) {
            continue;
        }
        longCalls += calls;
        if (terminated) {
            check(out[i] == in[i], "a long line is copied byte for byte, its line end too");
        } else {
            const std::string_view end = out[i].substr(text.size());
            check(out[i].starts_with(text) && (end == "\n" || end == "\r\n"),
                  "a long last line is copied byte for byte and given a line end");
        }
    }
    const std::vector<std::string_view> reports = reportLines(copy.reports);
    const int longReports =
        static_cast<int>(std::count_if(reports.begin(), reports.end(), [](std::string_view line) {
            return line.starts_with("Skipped ") &&
                   line.ends_with(": the line is longer than 4095 characters");
        }));
    check(longReports == longCalls, "each call on a long line is reported as on a long line");
    check(static_cast<int>(reports.size()) == allCalls,
          "every call of a scaled setter in the script is reported");
    const int changedReports =
        static_cast<int>(std::count_if(reports.begin(), reports.end(), [](std::string_view line) {
            return line.starts_with("Changed ");
        }));
    check(changedReports == copy.result.changes &&
              static_cast<int>(reports.size()) == copy.result.changes + copy.result.skips,
          "a copy counts its Changed and its Skipped lines");
    check(copy.result.rewritten <= copy.result.changes, "only a Changed line rewrites a line");
    if (copy.result.rewritten == 0) {
        check(copy.output.starts_with(script) &&
                  copy.output.size() - script.size() <= (script.ends_with('\n') ? 0u : 2u),
              "a copy that changes no line's text holds the script, but for a last line end");
    }
}

void checkCopy(std::string_view script, std::size_t readSize, const SettingTable& table) {
    for (LineEnds lineEnds : {LineEnds::Kept, LineEnds::CrLf}) {
        Copy whole = copyAt(script, script.size() + 1, lineEnds, table);
        check(whole.result.copied, "a copy from memory always finishes");
        if (lineEnds == LineEnds::Kept) {
            checkKeptLines(script, whole, table);
        }
        for (std::size_t size : {readSize, std::size_t{1}}) {
            Copy pieces = copyAt(script, size, lineEnds, table);
            check(pieces.result.copied == whole.result.copied &&
                      pieces.result.failure == whole.result.failure &&
                      pieces.result.changes == whole.result.changes &&
                      pieces.result.rewritten == whole.result.rewritten &&
                      pieces.result.skips == whole.result.skips,
                  "a copy comes out the same at any read size");
            check(pieces.output == whole.output, "a copy writes the same bytes at any read size");
            check(pieces.reports == whole.reports, "a copy reports the same at any read size");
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
        checkLine(line.substr(0, std::min(line.size(), lineCapacity)), readSize, table);
        start = end + 1;
    }
    checkCopy(script, readSize, table);
    return 0;
}
