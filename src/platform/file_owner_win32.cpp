#include "platform/file_owner_win32.h"

#include <memory>
#include <vector>

namespace tessam::platform::win32 {
namespace {

std::vector<BYTE> tokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
    DWORD size = 0;
    calls().GetTokenInformation(token, kind, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !calls().GetTokenInformation(token, kind, buffer.data(), size, &size)) {
        return {};
    }
    return buffer;
}

// The process's user and its owner of new objects, read once: neither
// changes while it runs.
struct ProcessOwners {
    std::vector<BYTE> user;
    std::vector<BYTE> owner;

    ProcessOwners() {
        HANDLE token = nullptr;
        if (!calls().OpenProcessToken(calls().GetCurrentProcess(), TOKEN_QUERY, &token)) {
            return;
        }
        OwnedHandle held{token};
        user = tokenInformation(token, TokenUser);
        owner = tokenInformation(token, TokenOwner);
    }

    bool owns(PSID sid) const {
        if (!user.empty() &&
            calls().EqualSid(sid, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid)) {
            return true;
        }
        return !owner.empty() &&
               calls().EqualSid(sid, reinterpret_cast<const TOKEN_OWNER*>(owner.data())->Owner);
    }
};

} // namespace

bool ownedByAnotherUser(HANDLE file) {
    static const ProcessOwners process;
    if (process.user.empty()) {
        return false;
    }
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD done = calls().GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                               &owner, nullptr, nullptr, nullptr, &descriptor);
    // What GetSecurityInfo hands back is the caller's to free.
    const std::unique_ptr<void, decltype(SystemCalls::LocalFree)> held(descriptor,
                                                                       calls().LocalFree);
    return done == ERROR_SUCCESS && owner != nullptr && !process.owns(owner);
}

} // namespace tessam::platform::win32
