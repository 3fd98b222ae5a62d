/*
 * Pins the closing line of a run and of a preview, and the exit status a run returns. Each table
 * row feeds the same counts, number of targets not found and interrupted flag to the function
 * under test, and the whole line plus its newline must match. The preview test also cuts the run's
 * words out of its line and requires them, unchanged, inside the preview's line.
 */
#include "app/summary.h"

#include <gtest/gtest.h>

namespace tessam {
namespace {

// One row: the counts in the order named in the comment inside the first test, the targets not
// found, whether the run was interrupted, and the expected line without its newline.
struct SummaryCase {
    RunCounts counts;
    int missing;
    bool interrupted;
    const char* line;
};

TEST(RunSummary, ReadsRightForOneAndForMany) {
    // scripts, changed scripts, changes, skips, failures
    const SummaryCase cases[] = {
        {{3, 1, 1, 2, 0},
         0,
         false,
         "Done: 1 change in 1 of 3 scripts, 2 skipped calls, no failures."},
        {{1, 1, 2, 1, 1}, 0, false, "Done: 2 changes in 1 of 1 script, 1 skipped call, 1 failure."},
        {{2, 0, 0, 0, 2}, 0, false, "Done: no changes in 2 scripts, no skipped calls, 2 failures."},
        {{1, 0, 0, 0, 0}, 0, false, "Done: no changes in 1 script, no skipped calls, no failures."},
        {{0, 0, 0, 0, 1}, 1, false, "Done: no scripts, 1 failure, 1 target not found."},
        {{5, 4, 9, 0, 0},
         2,
         false,
         "Done: 9 changes in 4 of 5 scripts, no skipped calls, no failures, 2 targets not found."},
        {{2, 1, 1, 0, 1},
         0,
         true,
         "Done before the interruption: 1 change in 1 of 2 scripts, no skipped calls, 1 failure."},
    };
    for (const SummaryCase& c : cases) {
        EXPECT_EQ(runSummary(c.counts, c.missing, c.interrupted), std::string(c.line) + "\n");
    }
}

// The preview says what the run it foresees would say, in the same words.
TEST(PreviewSummary, HasTheRunsWords) {
    const SummaryCase cases[] = {
        {{2, 1, 1, 0, 0},
         0,
         false,
         "Preview: 1 change in 1 of 2 scripts, no skipped calls, no failures; nothing was "
         "written."},
        {{1, 1, 3, 2, 0},
         1,
         false,
         "Preview: 3 changes in 1 of 1 script, 2 skipped calls, no failures, 1 target not found; "
         "nothing was written."},
        {{0, 0, 0, 0, 0}, 0, false, "Preview: no scripts, no failures; nothing was written."},
        {{2, 1, 1, 0, 1},
         2,
         true,
         "Preview before the interruption: 1 change in 1 of 2 scripts, no skipped calls, 1 "
         "failure, 2 targets not found; nothing was written."},
    };
    for (const SummaryCase& c : cases) {
        EXPECT_EQ(previewSummary(c.counts, c.missing, c.interrupted), std::string(c.line) + "\n");
        const std::string run = runSummary(c.counts, c.missing, c.interrupted);
        const std::string preview = previewSummary(c.counts, c.missing, c.interrupted);
        // Keeps the text between the first ": " and the final ".\n". For "Done: 1 change in 1 of 2
        // scripts, no skipped calls, 1 failure.\n" the colon is at 4, so the cut starts at 6, and
        // the length drops those six characters and the last two.
        const std::string words = run.substr(run.find(": ") + 2, run.size() - run.find(": ") - 4);
        EXPECT_NE(preview.find(": " + words + "; "), std::string::npos) << preview;
    }
}

// As these cases show, a nonzero first argument is returned as it is, even with failures or
// missing targets; otherwise any failure or any target not found gives 2, and neither gives 0.
TEST(RunStatus, AnInterruptionWinsOverTargetsNotDealtWith) {
    const RunCounts fine{2, 1, 1, 0, 0};
    const RunCounts failed{2, 1, 1, 0, 1};
    EXPECT_EQ(runStatus(0, fine, 0), 0);
    EXPECT_EQ(runStatus(0, failed, 0), 2);
    EXPECT_EQ(runStatus(0, fine, 1), 2);
    EXPECT_EQ(runStatus(130, failed, 1), 130);
    EXPECT_EQ(runStatus(143, fine, 0), 143);
}

} // namespace
} // namespace tessam
