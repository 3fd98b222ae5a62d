#include "rewrite/journal_record.h"

#include "case_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessam {
namespace {

KeptScript keptScript(std::string path, std::string kept) {
    KeptScript script;
    script.path = std::move(path);
    script.kept = std::move(kept);
    script.identity = {2049, 131077};
    script.size = 812;
    script.modified = -1234567890123;
    script.read = {812, 0xFFFFFFFFFFFFFFFFull};
    script.written = {830, 42};
    return script;
}

std::string recordText(const RunRecord& record) {
    std::string text = recordHead(record);
    for (const KeptScript& script : record.scripts) {
        text += scriptLine(script);
    }
    for (const std::string& kept : record.left) {
        text += leftLine(kept);
    }
    if (record.undone) {
        text += undoneLine();
    }
    return text;
}

void expectSame(const RunRecord& read, const RunRecord& written) {
    EXPECT_EQ(read.when, written.when);
    EXPECT_EQ(read.options, written.options);
    EXPECT_EQ(read.arguments, written.arguments);
    ASSERT_EQ(read.scripts.size(), written.scripts.size());
    for (std::size_t i = 0; i < read.scripts.size(); ++i) {
        const KeptScript& a = read.scripts[i];
        const KeptScript& b = written.scripts[i];
        EXPECT_EQ(a.path, b.path);
        EXPECT_EQ(a.kept, b.kept);
        EXPECT_EQ(a.identity, b.identity);
        EXPECT_EQ(a.size, b.size);
        EXPECT_EQ(a.modified, b.modified);
        EXPECT_EQ(a.read, b.read);
        EXPECT_EQ(a.written, b.written);
    }
    EXPECT_EQ(read.left, written.left);
    EXPECT_EQ(read.undone, written.undone);
}

struct RecordCase {
    const char* name;
    RunRecord record;
};

std::vector<RecordCase> recordCases() {
    RunRecord plain;
    plain.when = 1797504123;
    plain.options = "-maxcondition 2 -speed 0.8";
    plain.arguments = {"mod", "-maxcondition", "2", "-speed", "0.8"};
    plain.scripts = {keptScript("ships/Galaxy.py", "000001-1.kept"),
                     keptScript("Akira.py", "000001-2.kept")};

    // Every byte a name may hold that a line or a field would end at.
    RunRecord oddNames = plain;
    oddNames.arguments = {"my mod", "", "100%", "a\nb", "tab\there", "\r", "caf\xC3\xA9"};
    oddNames.scripts = {keptScript("my ships/100% new\nline.py", "000002-1.kept"),
                        keptScript("%41 \x7F\x01.py", "000002-2.kept"),
                        keptScript("caf\xC3\xA9/\xE8\x88\xB9.py", "000002-3.kept")};

    RunRecord undone = plain;
    undone.left = {"000001-2.kept"};
    undone.undone = true;

    RunRecord none;
    none.when = 0;
    return {{"plain", plain}, {"oddNames", oddNames}, {"undone", undone}, {"noScripts", none}};
}

class RecordReadBack : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordReadBack, ReadsBackWhatWasWritten) {
    const RunRecord& written = GetParam().record;
    const std::string text = recordText(written);
    std::string error;
    const std::optional<RunRecord> read = parseRecord(text, error);
    ASSERT_TRUE(read) << error;
    expectSame(*read, written);
    // One line an entry, whatever the names hold.
    std::size_t lines = 0;
    for (const char character : text) {
        lines += character == '\n';
    }
    EXPECT_EQ(lines, 3 + written.arguments.size() + written.scripts.size() + written.left.size() +
                         (written.undone ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(Records, RecordReadBack, ::testing::ValuesIn(recordCases()), CaseName());

TEST(RecordFormat, WritesItsVersionFirstAndEscapesNames) {
    RunRecord record;
    record.when = 17;
    record.options = "-speed 2";
    record.arguments = {"a b%"};
    EXPECT_EQ(recordHead(record),
              "tessam-record 1\nwhen 17\noptions -speed%202\nargument a%20b%25\n");
    EXPECT_EQ(leftLine("000003-1.kept"), "left 000003-1.kept\n");
}

TEST(RecordFormat, PassesOverAnUnknownLineAndACutLastLine) {
    RunRecord record = recordCases()[0].record;
    const std::string head = recordHead(record);
    const std::string first = scriptLine(record.scripts[0]);
    const std::string second = scriptLine(record.scripts[1]);
    std::string error;
    // A later version's kind of line, and a run killed part way into its
    // last line.
    const std::optional<RunRecord> read =
        parseRecord(head + "checksum sha256 0123\n" + first + second.substr(0, 20), error);
    ASSERT_TRUE(read) << error;
    ASSERT_EQ(read->scripts.size(), 1u);
    EXPECT_EQ(read->scripts[0].path, "ships/Galaxy.py");
    // The same with an unknown line at the end, or a line feed cut off.
    EXPECT_TRUE(parseRecord(head + first + "future\n", error));
    const std::optional<RunRecord> cut =
        parseRecord(head + first + second.substr(0, second.size() - 1), error);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->scripts.size(), 1u);
}

struct RefusedCase {
    const char* name;
    std::string text;
};

const std::string goodHead = "tessam-record 1\nwhen 5\noptions -speed%202\n";
const std::string goodTail = " 000001-1.kept 1 2 3 4 5 6 7 8\n";

class RefusedRecord : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedRecord, IsRefusedWithAReason) {
    std::string error;
    EXPECT_FALSE(parseRecord(GetParam().text, error));
    EXPECT_FALSE(error.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RefusedRecord,
    ::testing::Values(
        RefusedCase{"empty", ""}, RefusedCase{"headCutShort", "tessam-record 1"},
        RefusedCase{"notARecord", "hello\nwhen 5\n"},
        RefusedCase{"laterFormat", "tessam-record 2\nwhen 5\n"},
        RefusedCase{"noVersion", "tessam-record\nwhen 5\n"},
        RefusedCase{"noWhen", "tessam-record 1\noptions x\n"},
        RefusedCase{"whenNoNumber", "tessam-record 1\nwhen soon\n"},
        RefusedCase{"absolutePath", goodHead + "script /etc/passwd" + goodTail},
        RefusedCase{"backslashRoot", goodHead + "script \\Windows\\a.py" + goodTail},
        RefusedCase{"drivePath", goodHead + "script C:a.py" + goodTail},
        RefusedCase{"climbsOut", goodHead + "script ships/../../a.py" + goodTail},
        RefusedCase{"climbsOutEscaped", goodHead + "script %2E%2E/a.py" + goodTail},
        RefusedCase{"climbsOutBackslash", goodHead + "script ships\\..\\..\\a.py" + goodTail},
        RefusedCase{"emptyPart", goodHead + "script ships//a.py" + goodTail},
        RefusedCase{"keptInAFolder", goodHead + "script a.py ../a.kept 1 2 3 4 5 6 7 8\n"},
        RefusedCase{"keptWithSeparator", goodHead + "script a.py x%2Fy 1 2 3 4 5 6 7 8\n"},
        RefusedCase{"keptDots", goodHead + "script a.py .. 1 2 3 4 5 6 7 8\n"},
        RefusedCase{"tooFewFields", goodHead + "script a.py 000001-1.kept 1 2 3\n"},
        RefusedCase{"notANumber", goodHead + "script a.py 000001-1.kept 1 2 x 4 5 6 7 8\n"},
        RefusedCase{"badEscape", goodHead + "script a%2.py" + goodTail},
        RefusedCase{"escapeAtEnd", goodHead + "script a.py%" + goodTail},
        RefusedCase{"leftClimbsOut", goodHead + "left ../x\n"}),
    CaseName());

TEST(RecordTime, IsTheLocalTimeInItsForm) {
    const std::string text = localTimeText(1797504123);
    ASSERT_EQ(text.size(), 19u) << text;
    for (std::size_t i : {4u, 7u}) {
        EXPECT_EQ(text[i], '-');
    }
    EXPECT_EQ(text[10], ' ');
    for (std::size_t i : {13u, 16u}) {
        EXPECT_EQ(text[i], ':');
    }
    // Within a day of 2026-12-17 10:42:03 UTC, wherever the zone is.
    EXPECT_TRUE(text.starts_with("2026-12-1")) << text;
}

} // namespace
} // namespace tessam
