#pragma once

#include "platform/file_system.h"
#include "platform/report_sink.h"
#include "preview/dry_file_system.h"
#include "preview/preview_account.h"

namespace tessam {

// Everything a preview adds to the run: over the file system of a real run,
// the dry one, and the account, which looks at the tree through the dry one
// and tells it which scripts the run would have replaced.
class Preview {
public:
    Preview(platform::FileSystem& disk, platform::ReportSink& reports)
        : files_(disk, account_), account_(files_, reports) {}

    platform::FileSystem& files() { return files_; }
    PreviewAccount& account() { return account_; }

private:
    DryFileSystem files_;
    PreviewAccount account_;
};

} // namespace tessam
