#pragma once

#include "settings/setting_table.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tessam {

// What the copier asks of each read: a script of up to this size is read
// whole at once.
inline constexpr std::size_t scriptReadSize = 64 * 1024;

// Lends the script's next bytes in `bytes`, which stay valid until the next
// call; none at the end.
using ReadBytes = std::function<bool(std::string_view& bytes, std::string& error)>;
// Takes one whole line with its line end.
using WriteBytes = std::function<bool(const char* data, std::size_t size, std::string& error)>;
// Takes the reports of a line, before the line is written.
using PrintText = std::function<void(std::string_view text)>;

enum class LineEnds {
    // Every line keeps its own LF or CR LF; a last line without one gets the
    // line end of the line before it.
    Kept,
    // Every line ends in CR LF.
    CrLf,
};

// How much of what a call on a line too long to rewrite is made on its
// Skipped line names.
inline constexpr std::size_t longLineSubjectLimit = 100;

struct CopyResult {
    bool copied = false;
    // Why the copy stopped, when it did not finish.
    std::string failure;
    // The Changed lines and the Skipped lines reported (a line can give
    // several Skipped lines), and the lines whose text was rewritten (a call
    // scaled to its own text is a Changed line all the same).
    int changes = 0;
    int skips = 0;
    int rewritten = 0;
};

// What a look at a script through the copier found.
enum class LookFinding {
    // Read to its end: no line's text changes, so the script keeps its file
    // (even where its copy would end a line otherwise).
    noChange,
    // Stopped at the first line whose text changes.
    changes,
    // Stopped by a read that failed, before any such line: `failure` says
    // why, as a copy would have.
    failed,
};

struct LookResult {
    LookFinding finding = LookFinding::failed;
    std::string failure;
    // The Changed lines (each of a call scaled to its own text) and the
    // Skipped lines of the lines looked at.
    int changes = 0;
    int skips = 0;
};

// Reads a script through the rewriter exactly as copyLines would, writing
// nothing, until the first line whose text its copy would change.
// Each line's reports go to `print` unless it is null; those of the line it
// stops at do not.
LookResult lookAtLines(const ReadBytes& read, LineEnds lineEnds, const SettingTable& table,
                       int earlierPasses, const PrintText* print);

// Copies a script line by line from `read` to `write`, every line through
// the rewriter and its reports to `print`, one write per line, one line
// in memory at a time. A line longer than a line may be is copied through
// whole in pieces as it is read, each call on it reported as Skipped. With `earlierPasses`, each
// line is first rewritten that many times without a report: what the script would read like after
// as many complete runs.
CopyResult copyLines(const ReadBytes& read, const WriteBytes& write, LineEnds lineEnds,
                     const SettingTable& table, int earlierPasses, const PrintText& print);

} // namespace tessam
