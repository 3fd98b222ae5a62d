#pragma once

#include "platform/dry_file_system.h"
#include "platform/forwarding_file_system.h"
#include "preview/preview_account.h"

namespace tessam {

// The dry run's file system, as the run would find it at each point: once
// the run has replaced a script, the copy of a later pass over it is made
// afresh, where whatever stood at the copy's path before is gone, and each
// of its steps succeeds as it did the first time.
class PreviewFileSystem final : public platform::ForwardingFileSystem {
public:
    PreviewFileSystem(platform::FileSystem& dry, const PreviewAccount& account)
        : ForwardingFileSystem(dry), account_(account) {}

    std::unique_ptr<platform::ScriptCopy>
    createCopy(const std::string& path, std::uint64_t expectedSize, std::string& error) override;

private:
    const PreviewAccount& account_;
};

// Everything a preview adds to the run: over the file system of a real run,
// the dry one, the account and the file system as the account sees it.
class Preview {
public:
    Preview(platform::FileSystem& disk, platform::ReportSink& reports)
        : dry_(disk), account_(dry_, reports), files_(dry_, account_) {}

    platform::FileSystem& files() { return files_; }
    PreviewAccount& account() { return account_; }

private:
    platform::DryFileSystem dry_;
    PreviewAccount account_;
    PreviewFileSystem files_;
};

} // namespace tessam
