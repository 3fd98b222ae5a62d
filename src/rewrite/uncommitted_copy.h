#pragma once

// Where the update has taken the copy beside the script, in the states of
// a copy's life (told once, in platform/disk_copy.h). Whatever becomes of
// the update, a copy that is neither committed nor kept is removed, and only
// then is its lock released (by the copy itself, as it goes).

#include "platform/file_system.h"

#include <memory>
#include <string>

namespace tessam {

class UncommittedCopy {
public:
    UncommittedCopy(std::unique_ptr<platform::ScriptCopy> file, const std::string& path);
    ~UncommittedCopy() { discard({}); }
    UncommittedCopy(const UncommittedCopy&) = delete;
    UncommittedCopy& operator=(const UncommittedCopy&) = delete;

    bool exists() const { return state_ != State::gone; }
    platform::ScriptCopy& file() { return *file_; }

    bool close(std::string& error);
    bool replace(const std::string& script, std::string& error);
    platform::Keeping replaceKeeping(const std::string& script, platform::JournalFolder& journal,
                                     const std::string& kept, const platform::FileMetadata& opened,
                                     const platform::ContentSum& read, std::string& error);
    void keep() { state_ = State::kept; }

    // A copy made once more in the place of one removed.
    void renew(std::unique_ptr<platform::ScriptCopy> file);

    // Closes and removes the copy; false, with the reason, when either
    // fails (a copy that would not close is still removed as it goes).
    bool remove(std::string& error);

    // The reason a failure line gives, with what it must add about the
    // copy: that it stays, and why.
    std::string discard(const std::string& failure);

private:
    enum class State { open, closed, committed, kept, gone };

    std::unique_ptr<platform::ScriptCopy> file_;
    const std::string& path_;
    State state_;
};

} // namespace tessam
