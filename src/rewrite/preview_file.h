#pragma once

#include <string>

namespace tessam {

// What a preview has found so far, for its closing summary.
struct PreviewTally {
    int scripts = 0;
    int changedScripts = 0;
    int changes = 0;
    int skips = 0;
    int failures = 0;
};

extern PreviewTally previewTally;

// Goes through one script as updateFile would and prints what it would
// print, but opens nothing for writing: the script and its folder stay as
// they are. Notes a copy left beside it by an earlier run, and a script that
// this run would reach, and scale, a second time.
void previewFile(const std::string& path);

// The closing line of a preview.
void printPreviewSummary();

} // namespace tessam
