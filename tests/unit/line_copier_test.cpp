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

struct Copied {
    CopyResult result;
    std::string output;
    int writes = 0;
};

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

struct LineEndCase {
    std::string name;
    std::string input;
    std::string kept; // output where each line keeps its own line end
    std::string crLf; // output where every line ends in CR LF
    int lines;
};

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
    const std::string nearlyFull = call + std::string(4063, '#');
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
    };
    // Read whole, and in pieces that split lines (a CR from its LF too).
    for (LineEnds lineEnds : {LineEnds::Kept, LineEnds::CrLf}) {
        for (const std::string& input : inputs) {
            for (std::size_t piece : {std::size_t{1} << 20, std::size_t{4}, std::size_t{1}}) {
                SCOPED_TRACE("pieces of " + std::to_string(piece));
                checkEarlierPasses(input, lineEnds, piece, table);
            }
        }
    }
}

TEST(CopyLines, ALineOf4095CharactersPassesWhole) {
    SettingTable table = makeSettingTable();
    std::string longest(4095, 'x');
    for (std::string end : {"\n", "\r\n", ""}) {
        Copied copied = copyText("a\n" + longest + end, LineEnds::Kept, 1000, table);
        EXPECT_TRUE(copied.result.copied) << copied.result.failure;
        EXPECT_EQ(copied.output, "a\n" + longest + (end == std::string("\r\n") ? "\r\n" : "\n"));
    }
}

TEST(CopyLines, ALongerLineStopsTheCopyNamingIt) {
    SettingTable table = makeSettingTable();
    const std::string tooLong(4096, 'x');
    for (const std::string& input :
         {"a\nb\n" + tooLong + "\nc\n", "a\nb\n" + tooLong, "a\nb\n" + tooLong + "\r\n",
          "a\nb\n" + std::string(4095, 'x') + "\r", "a\nb\n" + std::string(100000, 'x')}) {
        Copied copied = copyText(input, LineEnds::Kept, 4000, table);
        EXPECT_FALSE(copied.result.copied);
        EXPECT_EQ(copied.result.failure, "line 3 is longer than 4095 characters");
    }
}

TEST(CopyLines, ALineWithANulIsCopiedWholeAndNotRewrittenButCounted) {
    SettingTable table = makeSettingTable();
    findRuleByOption(table, "-maxcondition")->multiplier = 2.0;
    const std::string input("Hull.SetMaxCondition(5)\0tail\n", 29);
    Copied copied = copyText(input, LineEnds::Kept, 1 << 20, table);
    EXPECT_EQ(copied.output, input);
    EXPECT_EQ(copied.result.changes, 0);
    EXPECT_EQ(copied.result.skips, 1);
}

TEST(CopyLines, ReadAndWriteFailuresStopTheCopy) {
    SettingTable table = makeSettingTable();
    int reads = 0;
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
    WriteBytes failingWrite = [](const char*, std::size_t, std::string& error) {
        error = "No space left on device";
        return false;
    };
    result = copyLines(read, failingWrite, LineEnds::Kept, table, 0, ignoreReports);
    EXPECT_FALSE(result.copied);
    EXPECT_EQ(result.failure, "No space left on device");
}

LookResult lookAtText(const std::string& input, LineEnds lineEnds, const SettingTable& table,
                      int earlierPasses, std::string* printed = nullptr) {
    ReadBytes read = readInPieces(input, 5);
    PrintText print = [printed](std::string_view text) { printed->append(text); };
    return lookAtLines(read, lineEnds, table, earlierPasses, printed ? &print : nullptr);
}

// The look says a script's copy repeats its bytes exactly when the copy
// does, after any number of earlier passes (each of which reads what the
// one before it wrote).
TEST(LookAtLines, FindsAChangeExactlyWhereTheCopyWouldHoldOtherBytes) {
    SettingTable table = makeSettingTable();
    findRuleByOption(table, "-maxcondition")->multiplier = 2.0;
    std::vector<std::string> inputs = {"Hull.SetMaxCondition(5)\n",
                                       "Hull.SetMaxCondition(x)\r\n",
                                       "x = 1",
                                       "Hull.SetMaxCondition(0.000000)\n",
                                       std::string("Hull.SetMaxCondition(5)\0\n", 25),
                                       "Hull.SetMaxSpeed(3)\r\nHull.SetMaxCondition(x)\n"};
    for (const LineEndCase& c : lineEndCases) {
        inputs.push_back(c.input);
    }
    for (LineEnds lineEnds : {LineEnds::Kept, LineEnds::CrLf}) {
        for (const std::string& input : inputs) {
            std::string before = input;
            for (int earlier = 0; earlier < 3; ++earlier) {
                SCOPED_TRACE(testing::PrintToString(input) + " after " + std::to_string(earlier));
                Copied copied = copyText(input, lineEnds, 1 << 20, table, earlier);
                LookResult look = lookAtText(input, lineEnds, table, earlier);
                EXPECT_EQ(look.finding, copied.output == before && copied.result.changes == 0
                                            ? LookFinding::sameBytes
                                            : LookFinding::differs);
                before = copied.output;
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
    const std::string input = "Hull.SetMaxCondition(x)\nHull.SetMaxCondition(5)\n" +
                              std::string(5000, 'y') + "\nHull.SetMaxCondition(x)\n";
    std::string printed;
    LookResult look = lookAtText(input, LineEnds::Kept, table, 0, &printed);
    EXPECT_EQ(look.finding, LookFinding::differs);
    EXPECT_EQ(look.skips, 1);
    EXPECT_EQ(printed, skipped);

    const std::string unchanged = "Hull.SetMaxCondition(x)\nHull.SetMaxCondition(y)\n";
    look = lookAtText(unchanged, LineEnds::Kept, table, 0);
    EXPECT_EQ(look.finding, LookFinding::sameBytes);
    EXPECT_EQ(look.skips, 2);
    printed.clear();
    lookAtText(unchanged, LineEnds::Kept, table, 0, &printed);
    EXPECT_EQ(printed, skipped + "Skipped SetMaxCondition of Hull: \"y\" is not a number\n");

    // Only a look that prints counts lines, so only its failure can name one.
    look = lookAtText("a\n" + std::string(5000, 'y') + "\n", LineEnds::Kept, table, 0);
    EXPECT_EQ(look.finding, LookFinding::failed);
    printed.clear();
    look = lookAtText("a\n" + std::string(5000, 'y') + "\n", LineEnds::Kept, table, 0, &printed);
    EXPECT_EQ(look.finding, LookFinding::failed);
    EXPECT_EQ(look.failure, "line 2 is longer than 4095 characters");
    EXPECT_EQ(printed, "");
}

} // namespace
} // namespace tessam
