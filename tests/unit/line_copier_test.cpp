/*
 * Tests copyLines and lookAtLines by feeding scripts through readInPieces in pieces of several
 * sizes, so that lines, CR LF pairs and UTF-8 marks straddle reads, and collecting what the writer
 * and the printer receive. Each copy is checked for its bytes, its number of writes, the line ends
 * it keeps or forces to CR LF, the Changed and Skipped reports it prints, and the counts in its
 * CopyResult. Previews given a number of earlier passes are held against real passes chained over
 * each other's output. lookAtLines is held against copyLines: it must find a change exactly where
 * a copy would rewrite text, and otherwise report as the copy does.
 */
#include "read_in_pieces.h"
#include "rewrite/line_copier.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tessam {
namespace {

// What the rewriter reports is its own tests' business.
const PrintText ignoreReports = [](std::string_view) {};

// Everything one copyLines call leaves behind: its result, the bytes handed to the writer, and how
// many times the writer was called.
struct Copied {
    CopyResult result;
    std::string output;
    int writes = 0;
};

// Copies `input` through the setting table, reading it `pieceSize` bytes at a time, with a writer
// that always accepts, appending to `output` and counting its calls. earlierPasses is passed
// straight through, with 0 meaning a plain single pass.
Copied copyText(const std::string& input, LineEnds lineEnds, std::size_t pieceSize,
                const SettingTable& table, int earlierPasses = 0) {
    Copied copied;
    ReadBytes read = readInPieces(input, pieceSize);
    WriteBytes write = [&](const char* data, std::size_t size, std::string&) {
        copied.output.append(data, size);
        ++copied.writes;
        return true;
    };
    copied.result = copyLines(read, write, lineEnds, table, earlierPasses, ignoreReports);
    return copied;
}

// One shape of line ends, with what each LineEnds mode must write for it and its number of lines,
// which is also how many writes a Kept copy makes.
struct LineEndCase {
    std::string name;
    std::string input;
    std::string kept; // output where each line keeps its own line end
    std::string crLf; // output where every line ends in CR LF
    int lines;
};

// A line ends only at an LF, a CR LF counting as one end; a lone CR, a CR at the very end or a
// Ctrl-Z byte stays in the line's text. A last line without an end gets LF when kept and CR LF
// otherwise, so "a\nb\r" becomes "a\nb\r\n" kept and "a\r\nb\r\r\n" as CR LF.
const LineEndCase lineEndCases[] = {
    {"lf", "a\nb\n", "a\nb\n", "a\r\nb\r\n", 2},
    {"crlf", "a\r\nb\r\n", "a\r\nb\r\n", "a\r\nb\r\n", 2},
    {"mixed", "a\r\nb\nc\r\n", "a\r\nb\nc\r\n", "a\r\nb\r\nc\r\n", 3},
    {"no final lf", "a\nb", "a\nb\n", "a\r\nb\r\n", 2},
    {"no final crlf", "a\r\nb", "a\r\nb\r\n", "a\r\nb\r\n", 2},
    {"single line without end", "only", "only\n", "only\r\n", 1},
    {"empty", "", "", "", 0},
    {"blank lines", "\n\n\r\n", "\n\n\r\n", "\r\n\r\n\r\n", 3},
    {"lone cr is text", "a\rb\n", "a\rb\n", "a\rb\r\n", 1},
    {"cr at the very end", "a\nb\r", "a\nb\r\n", "a\r\nb\r\r\n", 2},
    {"ctrl-z is text", "a\x1a\nb\n", "a\x1a\nb\n", "a\x1a\r\nb\r\n", 2},
};

// Every case is copied in pieces of 1 and 2 bytes, which part a CR from the LF after it, and
// whole; the output must not depend on where the reads fall.
TEST(CopyLines, LineEnds) {
    SettingTable table = makeSettingTable();
    for (const LineEndCase& c : lineEndCases) {
        for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{1} << 20}) {
            Copied kept = copyText(c.input, LineEnds::Kept, piece, table);
            EXPECT_TRUE(kept.result.copied) << c.name;
            EXPECT_EQ(kept.output, c.kept) << c.name << " piece " << piece;
            EXPECT_EQ(kept.writes, c.lines) << c.name << ": one write per line";
            Copied crLf = copyText(c.input, LineEnds::CrLf, piece, table);
            EXPECT_EQ(crLf.output, c.crLf) << c.name << " piece " << piece;
        }
    }
}

// With a multiplier of 2, the 5000 on the tabbed line becomes 10000.000000, written with six
// decimals. Pieces of 7 bytes split the call across reads, and the other lines and the tab pass
// unchanged.
TEST(CopyLines, RewritesSetterLinesOnTheWay) {
    SettingTable table = makeSettingTable();
    findRuleByOption(table, "-maxcondition")->multiplier = 2.0;
    Copied copied = copyText("import App\r\n\tHull.SetMaxCondition(5000)\r\nx = 1\r\n",
                             LineEnds::Kept, 7, table);
    EXPECT_TRUE(copied.result.copied);
    EXPECT_EQ(copied.output, "import App\r\n\tHull.SetMaxCondition(10000.000000)\r\nx = 1\r\n");
}

TEST(CopyLines, CountsChangesAndSkips) {
    SettingTable table = makeSettingTable();
    findRuleByOption(table, "-maxcondition")->multiplier = 2.0;
    // Lines one and three double and SetMaxCondition(x) is skipped; SetMaxSpeed counts as neither.
    // On the last line the first call is changed and the two later ones are skipped, which makes
    // three changes and three skips.
    Copied copied = copyText("Hull.SetMaxCondition(1)\nHull.SetMaxCondition(x)\n"
                             "Hull.SetMaxCondition(2)\nHull.SetMaxSpeed(3)\n"
                             "a.SetMaxCondition(1); b.SetMaxCondition(2); c.SetMaxCondition(3)\n",
                             LineEnds::Kept, 1 << 20, table);
    EXPECT_EQ(copied.result.changes, 3);
    // Each later call on a line is one more.
    EXPECT_EQ(copied.result.skips, 3);
}

// What the second, third... update of one script in the same run reads.
TEST(CopyLines, EarlierPassesScaleEachLineAsOftenFirst) {
    SettingTable table = makeSettingTable();
    findRuleByOption(table, "-maxtorpedos")->multiplier = 1.2;
    const std::string input = "Torp.SetMaxTorpedoes(0, 25)\nTorp.SetMaxTorpedoes(0, x)\n";
    // 1.2 is a little less than 1.2 as a double: 40 times it truncates to 47.
    const std::string passes[] = {"29", "34", "40", "47"};
    // Each earlier pass scales the previous pass's truncated whole number again: 25 becomes 29,
    // then 29 × 1.2 = 34.8 gives 34, 34 × 1.2 = 40.8 gives 40, and 40 gives 47. The x line is
    // skipped in every pass, so every preview reports one change and one skip however many passes
    // came before it.
    for (int earlier = 0; earlier < 4; ++earlier) {
        Copied copied = copyText(input, LineEnds::Kept, 1 << 20, table, earlier);
        EXPECT_EQ(copied.output,
                  "Torp.SetMaxTorpedoes(0, " + passes[earlier] + ")\nTorp.SetMaxTorpedoes(0, x)\n");
        EXPECT_EQ(copied.result.changes, 1);
        EXPECT_EQ(copied.result.skips, 1);
    }
}

// The preview's passes over `input`, read in pieces of `piece` bytes, held
// against real passes, each over what the one before it wrote.
void checkEarlierPasses(const std::string& input, LineEnds lineEnds, std::size_t piece,
                        const SettingTable& table) {
    // afterRealPasses holds the text as real passes leave it before pass `earlier`. Each real pass
    // reads that text whole and with no earlier passes, while the preview always rereads the
    // original in pieces and is told the count. The two must agree on success, output and both
    // counts.
    std::string afterRealPasses = input;
    for (int earlier = 0; earlier < 3; ++earlier) {
        Copied preview = copyText(input, lineEnds, piece, table, earlier);
        Copied real = copyText(afterRealPasses, lineEnds, 1 << 20, table);
        EXPECT_EQ(preview.result.copied, real.result.copied);
        EXPECT_EQ(preview.output, real.output) << "after " << earlier << " passes";
        EXPECT_EQ(preview.result.changes, real.result.changes);
        EXPECT_EQ(preview.result.skips, real.result.skips);
        afterRealPasses = real.output;
    }
}

// A preview's later passes over a script must read it as the run's own
// earlier passes leave it, line ends and all.
TEST(CopyLines, EarlierPassesReadAsRealPassesLeaveTheScript) {
    SettingTable table = makeSettingTable();
    findRuleByOption(table, "-maxcondition")->multiplier = 10.0;
    findRuleByOption(table, "-maxtorpedos")->multiplier = 1.2;
    const std::string call = "Hull.SetMaxCondition(5)";
    const std::string shrinking = "Hull.SetMaxCondition(5.0000000000000)";
    // The 23 characters of the call plus 4063 of padding make 4086. Scaling 5 to 50.000000 adds
    // eight characters and brings the line to 4094, and the next scaling brings it to 4095. So
    // close to the 4095-character limit, a trailing CR, or the LF a pass adds after it, decides
    // whether a later pass may still scale the line.
    const std::string nearlyFull = call + std::string(4063, '#');
    // The inputs cover lines without an end, a lone trailing CR, NUL bytes (the 26-byte string
    // keeps them by giving its length), lines of exactly 4095 characters, and lines far past the
    // limit, each placed where a pass's added line end changes what the next pass reads.
    const std::string inputs[] = {
        call + "\n",
        call,
        call + "\r",
        "x\r\n" + call + "\r",
        "x\n" + nearlyFull + "\r",
        "x\r\n" + nearlyFull + "\r",
        nearlyFull + "\n" + nearlyFull,
        "Torp.SetMaxTorpedoes(0, 25)\r\nHull.SetMaxCondition(x)\n\n",
        call + "\r\n" + call + "\r\n",
        std::string(4095, 'x') + "\r\n" + call,
        std::string("Hull.SetMaxCondition(5)\0\r\0", 26),
        // Too long for the first pass, which leaves the CR before the LF it
        // adds: one character shorter, the line is one a later pass scales.
        "x\n" + shrinking + std::string(4095 - shrinking.size(), '#') + "\r",
        "x\n" + shrinking + std::string(4096 - shrinking.size(), '#') + "\r",
        "x\r\n" + call + std::string(6000, '#') + "\r",
        call + "\n" + call + std::string(6000, '#') + "\r\n" + call,
    };
    // Read whole, and in pieces that split lines (a CR from its LF too).
    for (LineEnds lineEnds : {LineEnds::Kept, LineEnds::CrLf}) {
        for (const std::string& input : inputs) {
            // Pieces of 4 and 1 byte split calls and CR LF pairs in the preview only; the real
            // passes in checkEarlierPasses always read whole.
            for (std::size_t piece : {std::size_t{1} << 20, std::size_t{4}, std::size_t{1}}) {
                SCOPED_TRACE("pieces of " + std::to_string(piece));
                checkEarlierPasses(input, lineEnds, piece, table);
            }
        }
    }
}

// 4095 characters is the longest line still handled as one; the 1000-byte pieces make it span five
// reads. A CR LF end is kept, and an LF or a missing end comes out as LF.
TEST(CopyLines, ALineOf4095CharactersPassesWhole) {
    SettingTable table = makeSettingTable();
    std::string longest(4095, 'x');
    for (std::string end : {"\n", "\r\n", ""}) {
        Copied copied = copyText("a\n" + longest + end, LineEnds::Kept, 1000, table);
        EXPECT_TRUE(copied.result.copied) << copied.result.failure;
        EXPECT_EQ(copied.output, "a\n" + longest + (end == std::string("\r\n") ? "\r\n" : "\n"));
    }
}

// An input with a line over the limit, the output expected in each mode, the exact report text,
// and how many Changed reports the copy makes.
struct LongLineCase {
    std::string name;
    std::string input;
    std::string kept; // output where each line keeps its own line end
    std::string crLf; // output where every line ends in CR LF
    std::string reports;
    int changes = 0;
};

// 6000 characters, well past 4095, so any line holding it is copied through byte for byte.
const std::string tooLong = "#" + std::string(5999, 'x');
// The tail of every Skipped report for a call on an over-long line.
const std::string longReason = ": the line is longer than 4095 characters\n";

// A line over 4095 characters passes whole, byte for byte, in pieces.
const LongLineCase longLineCases[] = {
    {"between scaled lines", "H.SetMaxCondition(1)\n" + tooLong + "\nH.SetMaxCondition(2)\n",
     "H.SetMaxCondition(2.000000)\n" + tooLong + "\nH.SetMaxCondition(4.000000)\n",
     "H.SetMaxCondition(2.000000)\r\n" + tooLong + "\r\nH.SetMaxCondition(4.000000)\r\n",
     "Changed SetMaxCondition of H from 1.000000 to 2.000000\n"
     "Changed SetMaxCondition of H from 2.000000 to 4.000000\n",
     2},
    {"ending in CR LF", "a\n" + tooLong + "\r\nb\n", "a\n" + tooLong + "\r\nb\n",
     "a\r\n" + tooLong + "\r\nb\r\n", ""},
    {"with CRs in it, and before its CR LF", "a\n\r" + tooLong + "\r" + tooLong + "\r\r\n",
     "a\n\r" + tooLong + "\r" + tooLong + "\r\r\n", "a\r\n\r" + tooLong + "\r" + tooLong + "\r\r\n",
     ""},
    {"with NUL bytes", "a\n" + tooLong + std::string(3, '\0') + tooLong + "\n",
     "a\n" + tooLong + std::string(3, '\0') + tooLong + "\n",
     "a\r\n" + tooLong + std::string(3, '\0') + tooLong + "\r\n", ""},
    {"the last, without a line end", "a\r\n" + tooLong, "a\r\n" + tooLong + "\r\n",
     "a\r\n" + tooLong + "\r\n", ""},
    {"the last, without a line end after LF", "a\n" + tooLong, "a\n" + tooLong + "\n",
     "a\r\n" + tooLong + "\r\n", ""},
    {"the last, ending in a lone CR", "a\n" + tooLong + "\r", "a\n" + tooLong + "\r\n",
     "a\r\n" + tooLong + "\r\r\n", ""},
    {"4096 characters", std::string(4096, 'x') + "\n", std::string(4096, 'x') + "\n",
     std::string(4096, 'x') + "\r\n", ""},
    {"4096 characters, the last without a line end", "a\n" + std::string(4096, 'x'),
     "a\n" + std::string(4096, 'x') + "\n", "a\r\n" + std::string(4096, 'x') + "\r\n", ""},
    {"4096 characters ending in CR, the last without a line end",
     "a\n" + std::string(4095, 'x') + "\r", "a\n" + std::string(4095, 'x') + "\r\n",
     "a\r\n" + std::string(4095, 'x') + "\r\r\n", ""},
    {"a call on it", "a\n\tH.SetMaxCondition(5) " + tooLong + "\n",
     "a\n\tH.SetMaxCondition(5) " + tooLong + "\n",
     "a\r\n\tH.SetMaxCondition(5) " + tooLong + "\r\n",
     "Skipped SetMaxCondition of \tH" + longReason},
    {"a call on an object whose name holds a dot", "self.Hull.SetMaxCondition(5)" + tooLong,
     "self.Hull.SetMaxCondition(5)" + tooLong + "\n",
     "self.Hull.SetMaxCondition(5)" + tooLong + "\r\n",
     "Skipped SetMaxCondition of self.Hull" + longReason},
    {"an indexed call on it", "T.SetMaxTorpedoes(0, 25)" + tooLong,
     "T.SetMaxTorpedoes(0, 25)" + tooLong + "\n", "T.SetMaxTorpedoes(0, 25)" + tooLong + "\r\n",
     "Skipped SetMaxTorpedoes of T" + longReason},
    // The script's mark is no part of a name, though it stays in the file.
    {"the first line, after a UTF-8 mark", "\xEF\xBB\xBFH.SetMaxCondition(5)" + tooLong + "\n",
     "\xEF\xBB\xBFH.SetMaxCondition(5)" + tooLong + "\n",
     "\xEF\xBB\xBFH.SetMaxCondition(5)" + tooLong + "\r\n",
     "Skipped SetMaxCondition of H" + longReason},
    {"the first line, after a UTF-8 mark, a call on a call",
     "\xEF\xBB\xBFp.Get().SetMaxCondition(5)" + tooLong,
     "\xEF\xBB\xBFp.Get().SetMaxCondition(5)" + tooLong + "\n",
     "\xEF\xBB\xBFp.Get().SetMaxCondition(5)" + tooLong + "\r\n",
     "Skipped SetMaxCondition of p.Get()" + longReason},
    {"the first line, after a UTF-8 mark, a name cut at 100 bytes",
     "\xEF\xBB\xBF" + std::string(120, 'o') + ".SetMaxCondition(5)" + tooLong,
     "\xEF\xBB\xBF" + std::string(120, 'o') + ".SetMaxCondition(5)" + tooLong + "\n",
     "\xEF\xBB\xBF" + std::string(120, 'o') + ".SetMaxCondition(5)" + tooLong + "\r\n",
     "Skipped SetMaxCondition of " + std::string(100, 'o') + "..." + longReason},
    {"the first line, after part of a UTF-8 mark", "\xEF\xBBH.SetMaxCondition(5)" + tooLong,
     "\xEF\xBBH.SetMaxCondition(5)" + tooLong + "\n",
     "\xEF\xBBH.SetMaxCondition(5)" + tooLong + "\r\n",
     "Skipped SetMaxCondition of \xEF\xBBH" + longReason},
    {"a later line, after a UTF-8 mark", "a\n\xEF\xBB\xBFH.SetMaxCondition(5)" + tooLong,
     "a\n\xEF\xBB\xBFH.SetMaxCondition(5)" + tooLong + "\n",
     "a\r\n\xEF\xBB\xBFH.SetMaxCondition(5)" + tooLong + "\r\n",
     "Skipped SetMaxCondition of \xEF\xBB\xBFH" + longReason},
    {"a later line, after a first long one with a UTF-8 mark",
     "\xEF\xBB\xBF" + tooLong + "\n\xEF\xBB\xBFH.SetMaxCondition(5)" + tooLong,
     "\xEF\xBB\xBF" + tooLong + "\n\xEF\xBB\xBFH.SetMaxCondition(5)" + tooLong + "\n",
     "\xEF\xBB\xBF" + tooLong + "\r\n\xEF\xBB\xBFH.SetMaxCondition(5)" + tooLong + "\r\n",
     "Skipped SetMaxCondition of \xEF\xBB\xBFH" + longReason},
    // A name is cut at 100 bytes, but never part way into a character.
    {"a name cut within a two-byte character",
     std::string(99, 'u') + "\xC3\xA9x.SetMaxCondition(5)" + tooLong,
     std::string(99, 'u') + "\xC3\xA9x.SetMaxCondition(5)" + tooLong + "\n",
     std::string(99, 'u') + "\xC3\xA9x.SetMaxCondition(5)" + tooLong + "\r\n",
     "Skipped SetMaxCondition of " + std::string(99, 'u') + "..." + longReason},
    {"a name cut after two bytes of a four-byte character",
     std::string(98, 'u') + "\xF0\x9F\x9A\x80.SetMaxCondition(5)" + tooLong,
     std::string(98, 'u') + "\xF0\x9F\x9A\x80.SetMaxCondition(5)" + tooLong + "\n",
     std::string(98, 'u') + "\xF0\x9F\x9A\x80.SetMaxCondition(5)" + tooLong + "\r\n",
     "Skipped SetMaxCondition of " + std::string(98, 'u') + "..." + longReason},
    {"a name cut just after a two-byte character",
     std::string(98, 'u') + "\xC3\xA9x.SetMaxCondition(5)" + tooLong,
     std::string(98, 'u') + "\xC3\xA9x.SetMaxCondition(5)" + tooLong + "\n",
     std::string(98, 'u') + "\xC3\xA9x.SetMaxCondition(5)" + tooLong + "\r\n",
     "Skipped SetMaxCondition of " + std::string(98, 'u') + "\xC3\xA9..." + longReason},
    {"a name of 100 bytes ending in a two-byte character",
     std::string(98, 'u') + "\xC3\xA9.SetMaxCondition(5)" + tooLong,
     std::string(98, 'u') + "\xC3\xA9.SetMaxCondition(5)" + tooLong + "\n",
     std::string(98, 'u') + "\xC3\xA9.SetMaxCondition(5)" + tooLong + "\r\n",
     "Skipped SetMaxCondition of " + std::string(98, 'u') + "\xC3\xA9" + longReason},
};

// Each call on a long line is named as a Skipped line of the rewriter's
// would name it, what it is made on cut at 100 characters.
const std::string callsOnALongLine = std::string(150, 'o') +
                                     ".SetMaxCondition(1); self.Hull.SetMaxCondition(2); "
                                     "p.Get().SetMaxCondition(3)" +
                                     tooLong + "; " + std::string(100, 'z') +
                                     ".SetMaxCondition(4)\t; T.SetMaxTorpedoes(0, 5)";
// The names here show each kind of cut. The parenthesized chain shows "(" and 99 q, then cut100.
// The run of exactly 100 r fits with no cut. 101 s followed by ".x" is cut after 100 s. The NUL
// before the last call leaves only n as its name.
const std::string chainOnALongLine =
    "(" + std::string(120, 'q') + ".GetHull()).SetMaxCondition(5); " + std::string(100, 'r') +
    ".SetMaxCondition(1);" + std::string(101, 's') + ".x.SetMaxCondition(2)" + tooLong +
    std::string("\0", 1) + "n.SetMaxCondition(3)";
// Follows a name shown cut at 100 bytes; a name of exactly 100 bytes gets none.
const std::string cut100 = "...";

// Every case runs in pieces of 1, 7, 4000 and whole, in both modes; at 4000 bytes, a
// 6000-character line spans reads.
TEST(CopyLines, ALongerLinePassesWholeInPieces) {
    SettingTable table = makeSettingTable();
    findRuleByOption(table, "-maxcondition")->multiplier = 2.0;
    findRuleByOption(table, "-maxtorpedos")->multiplier = 1.2;
    std::vector<LongLineCase> cases(std::begin(longLineCases), std::end(longLineCases));
    // The 150 o are shown as 100 plus cut100. The fourth call's name starts at the # of tooLong
    // and is cut after 99 x. The tab before "; T" is no part of T's name.
    cases.push_back({"calls on it, named as the rewriter names them", callsOnALongLine + "\n",
                     callsOnALongLine + "\n", callsOnALongLine + "\r\n",
                     "Skipped SetMaxCondition of " + std::string(100, 'o') + cut100 + longReason +
                         "Skipped SetMaxCondition of self.Hull" + longReason +
                         "Skipped SetMaxCondition of p.Get()" + longReason +
                         "Skipped SetMaxCondition of #" + std::string(99, 'x') + cut100 +
                         longReason + "Skipped SetMaxTorpedoes of T" + longReason});
    cases.push_back({"calls on the objects of calls on it", chainOnALongLine + "\n",
                     chainOnALongLine + "\n", chainOnALongLine + "\r\n",
                     "Skipped SetMaxCondition of (" + std::string(99, 'q') + cut100 + longReason +
                         "Skipped SetMaxCondition of " + std::string(100, 'r') + longReason +
                         "Skipped SetMaxCondition of " + std::string(100, 's') + cut100 +
                         longReason + "Skipped SetMaxCondition of n" + longReason});
    // Blanks past the 100 characters a name shows are left out all the same.
    const std::string blanksBeforeACall = "o.Get(1); " + std::string(50, 'z') +
                                          std::string(300, ' ') + ".SetMaxCondition(4)" + tooLong;
    cases.push_back({"a later call after a long run of blanks", blanksBeforeACall + "\n",
                     blanksBeforeACall + "\n", blanksBeforeACall + "\r\n",
                     "Skipped SetMaxCondition of " + std::string(50, 'z') + longReason});
    for (const LongLineCase& c : cases) {
        int skips = 0;
        // Counts the Skipped reports, searching on from one past each hit; both the copy and a
        // look must return this as their skips.
        for (std::size_t at = 0; (at = c.reports.find("Skipped ", at)) != std::string::npos; ++at) {
            ++skips;
        }
        for (std::size_t piece :
             {std::size_t{1}, std::size_t{7}, std::size_t{4000}, std::size_t{1} << 20}) {
            for (LineEnds lineEnds : {LineEnds::Kept, LineEnds::CrLf}) {
                SCOPED_TRACE(c.name + ", pieces of " + std::to_string(piece) +
                             (lineEnds == LineEnds::CrLf ? ", CR LF" : ""));
                std::string printed;
                const PrintText print = [&printed](std::string_view text) { printed.append(text); };
                Copied copied;
                ReadBytes read = readInPieces(c.input, piece);
                WriteBytes write = [&](const char* data, std::size_t size, std::string&) {
                    copied.output.append(data, size);
                    return true;
                };
                // No earlier passes, and a printer that collects every report.
                copied.result = copyLines(read, write, lineEnds, table, 0, print);
                EXPECT_TRUE(copied.result.copied) << copied.result.failure;
                EXPECT_EQ(copied.output, lineEnds == LineEnds::Kept ? c.kept : c.crLf);
                EXPECT_EQ(printed, c.reports);
                EXPECT_EQ(copied.result.changes, c.changes);
                // Here every Changed report also changes its line's text, so rewritten equals
                // changes.
                EXPECT_EQ(copied.result.rewritten, c.changes);
                EXPECT_EQ(copied.result.skips, skips);

                // The reader above is used up; a fresh one gives the look the same pieces.
                read = readInPieces(c.input, piece);
                printed.clear();
                const LookResult look = lookAtLines(read, lineEnds, table, 0, &print);
                // A look stops at the first line the copy would rewrite, so its reports and skips
                // are compared only when nothing changes; otherwise it need only find the change.
                EXPECT_EQ(look.finding,
                          c.changes == 0 ? LookFinding::noChange : LookFinding::changes);
                if (c.changes == 0) {
                    EXPECT_EQ(printed, c.reports);
                    EXPECT_EQ(look.skips, skips);
                }
            }
        }
    }
}

// A UTF-8 mark at the start of a script stays there, and the reports name
// what a call on the first line is made on without it, however the script
// is read, in a copy, a look and a later pass alike.
TEST(CopyLines, AUtf8MarkThatOpensTheScriptStaysButIsNoPartOfAName) {
    SettingTable table = makeSettingTable();
    findRuleByOption(table, "-maxcondition")->multiplier = 2.0;
    // The three bytes of the UTF-8 mark; pieces of 1, 2 and 6 split the mark or the call after it.
    const std::string mark = "\xEF\xBB\xBF";
    struct MarkCase {
        std::string input;
        std::string output;
        std::string reports;
        // Whether the reports are those of a look that stops at no change.
        bool changes;
    };
    // A mark at the start is kept in the output but left out of the reported name, even when the
    // scaled line has no line end and gains an LF.
    const MarkCase cases[] = {
        {mark + "H.SetMaxCondition(5)\r\nx = 1\r\n",
         mark + "H.SetMaxCondition(10.000000)\r\nx = 1\r\n",
         "Changed SetMaxCondition of H from 5.000000 to 10.000000\n", true},
        {mark + "H.SetMaxCondition(x)\n", mark + "H.SetMaxCondition(x)\n",
         "Skipped SetMaxCondition of H: \"x\" is not a number\n", false},
        {mark + "H.SetMaxCondition(0)", mark + "H.SetMaxCondition(0.000000)\n",
         "Changed SetMaxCondition of H from 0.000000 to 0.000000\n", true},
        // A mark on a line of its own is no part of the next.
        {mark + "\nH.SetMaxCondition(x)\n", mark + "\nH.SetMaxCondition(x)\n",
         "Skipped SetMaxCondition of H: \"x\" is not a number\n", false},
        // One further on is no mark of the script's; a look may pass over
        // the plain first line without the rewriter.
        {"x = 1\n" + mark + "H.SetMaxCondition(x)\n", "x = 1\n" + mark + "H.SetMaxCondition(x)\n",
         "Skipped SetMaxCondition of " + mark + "H: \"x\" is not a number\n", false},
    };
    for (const MarkCase& c : cases) {
        for (std::size_t piece :
             {std::size_t{1}, std::size_t{2}, std::size_t{6}, std::size_t{1} << 20}) {
            SCOPED_TRACE(testing::PrintToString(c.input) + ", pieces of " + std::to_string(piece));
            std::string printed;
            const PrintText print = [&printed](std::string_view text) { printed.append(text); };
            std::string output;
            WriteBytes write = [&output](const char* data, std::size_t size, std::string&) {
                output.append(data, size);
                return true;
            };
            EXPECT_TRUE(
                copyLines(readInPieces(c.input, piece), write, LineEnds::Kept, table, 0, print)
                    .copied);
            EXPECT_EQ(output, c.output);
            EXPECT_EQ(printed, c.reports);
            printed.clear();
            const LookResult look =
                lookAtLines(readInPieces(c.input, piece), LineEnds::Kept, table, 0, &print);
            EXPECT_EQ(look.finding, c.changes ? LookFinding::changes : LookFinding::noChange);
            // A look that meets a change stops there without reporting it; in these cases the
            // change is on the first line, so nothing is printed.
            EXPECT_EQ(printed, c.changes ? "" : c.reports);
        }
    }
    // The preview's second pass over a script names it as the run's second would.
    std::string printed;
    const PrintText print = [&printed](std::string_view text) { printed.append(text); };
    const WriteBytes discard = [](const char*, std::size_t, std::string&) { return true; };
    // With one earlier pass, 5 is doubled twice, so the report runs from 10 to 20 and still names
    // H without the mark, though the pieces are single bytes.
    copyLines(readInPieces(mark + "H.SetMaxCondition(5)\n", 1), discard, LineEnds::Kept, table, 1,
              print);
    EXPECT_EQ(printed, "Changed SetMaxCondition of H from 10.000000 to 20.000000\n");
}

TEST(CopyLines, ALineWithANulIsCopiedWholeAndNotRewrittenButCounted) {
    SettingTable table = makeSettingTable();
    findRuleByOption(table, "-maxcondition")->multiplier = 2.0;
    // The length of 29 bytes is given so that the string keeps the NUL and "tail". The line passes
    // byte for byte, and its call counts as one skip, not a change.
    const std::string input("Hull.SetMaxCondition(5)\0tail\n", 29);
    Copied copied = copyText(input, LineEnds::Kept, 1 << 20, table);
    EXPECT_EQ(copied.output, input);
    EXPECT_EQ(copied.result.changes, 0);
    EXPECT_EQ(copied.result.skips, 1);
}

TEST(CopyLines, ReadAndWriteFailuresStopTheCopy) {
    SettingTable table = makeSettingTable();
    int reads = 0;
    // Hands over "a\nb" on the first read and fails on the second. The complete first line is
    // written, while the unfinished b never reaches the writer, and the read's error becomes the
    // copy's failure.
    ReadBytes failingRead = [&](std::string_view& bytes, std::string& error) {
        if (reads++ == 0) {
            bytes = "a\nb";
            return true;
        }
        error = "Input/output error";
        return false;
    };
    std::string written;
    WriteBytes write = [&](const char* data, std::size_t size, std::string&) {
        written.append(data, size);
        return true;
    };
    CopyResult result = copyLines(failingRead, write, LineEnds::Kept, table, 0, ignoreReports);
    EXPECT_FALSE(result.copied);
    EXPECT_EQ(result.failure, "Input/output error");
    EXPECT_EQ(written, "a\n");

    ReadBytes read = readInPieces("a\nb\n", std::string_view::npos);
    // A writer that always refuses makes the copy fail with the writer's own error text.
    WriteBytes failingWrite = [](const char*, std::size_t, std::string& error) {
        error = "No space left on device";
        return false;
    };
    result = copyLines(read, failingWrite, LineEnds::Kept, table, 0, ignoreReports);
    EXPECT_FALSE(result.copied);
    EXPECT_EQ(result.failure, "No space left on device");
}

// Looks at `input` in 5-byte pieces. The print lambda appends through `printed`, so it is handed
// over only when `printed` is set, and otherwise the look gets no printer at all.
LookResult lookAtText(const std::string& input, LineEnds lineEnds, const SettingTable& table,
                      int earlierPasses, std::string* printed = nullptr) {
    ReadBytes read = readInPieces(input, 5);
    PrintText print = [printed](std::string_view text) { printed->append(text); };
    return lookAtLines(read, lineEnds, table, earlierPasses, printed ? &print : nullptr);
}

// The look finds a change exactly where the copy would change a line's text,
// after any number of earlier passes (each of which reads what the one
// before it wrote); line ends the copy would write otherwise are none.
TEST(LookAtLines, FindsAChangeExactlyWhereTheCopyWouldChangeALinesText) {
    const std::string shrinking = "Hull.SetMaxCondition(5.0000000000000)";
    const std::string nearlyFullWithCr =
        shrinking + std::string(4095 - shrinking.size(), '#') + "\r";
    SettingTable table = makeSettingTable();
    findRuleByOption(table, "-maxcondition")->multiplier = 2.0;
    std::vector<std::string> inputs = {
        "Hull.SetMaxCondition(5)\n", "Hull.SetMaxCondition(x)\r\n", "x = 1",
        "Hull.SetMaxCondition(0.000000)\n", "Hull.SetMaxCondition(0.000000)",
        "Hull.SetMaxCondition(0)\n", std::string("Hull.SetMaxCondition(5)\0\n", 25),
        "Hull.SetMaxSpeed(3)\r\nHull.SetMaxCondition(x)\n",
        "a\n" + tooLong + "Hull.SetMaxCondition(5)\n",
        // Scaled to "0.000000" by the first pass and left so by the next; read in pieces of 5,
        // the plain line after it is passed over, and its LF is the line end the first pass
        // gives the last line, a CR LF that makes it short enough to scale.
        "Hull.SetMaxCondition(0.0000001)  \r\nabcd\n" + nearlyFullWithCr};
    for (const LineEndCase& c : lineEndCases) {
        inputs.push_back(c.input);
    }
    // For every mode and for 0 to 2 earlier passes, the look's finding must match whether a
    // whole-read copy rewrote any line, although the look reads in 5-byte pieces.
    for (LineEnds lineEnds : {LineEnds::Kept, LineEnds::CrLf}) {
        for (const std::string& input : inputs) {
            for (int earlier = 0; earlier < 3; ++earlier) {
                SCOPED_TRACE(testing::PrintToString(input) + " after " + std::to_string(earlier));
                Copied copied = copyText(input, lineEnds, 1 << 20, table, earlier);
                LookResult look = lookAtText(input, lineEnds, table, earlier);
                EXPECT_EQ(look.finding, copied.result.rewritten == 0 ? LookFinding::noChange
                                                                     : LookFinding::changes);
            }
        }
    }
}

// Only what comes before the first line the copy would change is looked at;
// with a printer, the lines' reports are printed as a copy would print them.
TEST(LookAtLines, StopsAtTheFirstChangeAndPrintsOnlyWhenAsked) {
    SettingTable table = makeSettingTable();
    findRuleByOption(table, "-maxcondition")->multiplier = 2.0;
    const std::string skipped = "Skipped SetMaxCondition of Hull: \"x\" is not a number\n";
    // Line two doubles, so the look stops there: only line one's skip is counted and printed, and
    // the 5000-character line and the skip after it are never reached.
    const std::string input = "Hull.SetMaxCondition(x)\nHull.SetMaxCondition(5)\n" +
                              std::string(5000, 'y') + "\nHull.SetMaxCondition(x)\n";
    std::string printed;
    LookResult look = lookAtText(input, LineEnds::Kept, table, 0, &printed);
    EXPECT_EQ(look.finding, LookFinding::changes);
    EXPECT_EQ(look.skips, 1);
    EXPECT_EQ(printed, skipped);

    // Without a printer the look still counts both skips; with one it prints both reports in
    // order.
    const std::string unchanged = "Hull.SetMaxCondition(x)\nHull.SetMaxCondition(y)\n";
    look = lookAtText(unchanged, LineEnds::Kept, table, 0);
    EXPECT_EQ(look.finding, LookFinding::noChange);
    EXPECT_EQ(look.skips, 2);
    printed.clear();
    lookAtText(unchanged, LineEnds::Kept, table, 0, &printed);
    EXPECT_EQ(printed, skipped + "Skipped SetMaxCondition of Hull: \"y\" is not a number\n");

    // A call scaled to its own text is reported, and changes nothing.
    printed.clear();
    // 0.000000 doubled gives 0.000000, the same text, so the look counts and prints a change yet
    // finds none. In CrLf mode the missing line end does not count as a change either.
    look = lookAtText("Hull.SetMaxCondition(0.000000)", LineEnds::CrLf, table, 0, &printed);
    EXPECT_EQ(look.finding, LookFinding::noChange);
    EXPECT_EQ(look.changes, 1);
    EXPECT_EQ(look.skips, 0);
    EXPECT_EQ(printed, "Changed SetMaxCondition of Hull from 0.000000 to 0.000000\n");
    // Neither the plain line nor the SetMaxSpeed call counts as a change or a skip.
    look = lookAtText("x = 1\nHull.SetMaxSpeed(1)\n", LineEnds::CrLf, table, 0);
    EXPECT_EQ(look.changes, 0);
    EXPECT_EQ(look.skips, 0);
}

} // namespace
} // namespace tessam
