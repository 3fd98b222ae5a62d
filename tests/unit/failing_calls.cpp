/*
 * Swaps every listed entry of the platform's system-call table for a counting wrapper while a
 * FailingCalls lives, so a test can make the Nth use of one chosen call fail with a chosen errno.
 * The position of an entry in listedEntries is its index in useCounts, in callEntries and in the
 * arguments of fail. Each entry's installer stores that index and the current real function in the
 * statics of its Counted specialisation, then installs Counted::call. Every wrapped call goes
 * through failsNow, which counts the use and decides from the shared atomics whether to fail. The
 * constructor resets the counts, fail arms one failure, and the destructor disarms before putting
 * the entries back.
 */
#include "failing_calls.h"

#include "platform/system_calls_posix.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <sys/mman.h>
#include <type_traits>

namespace tessam::testing {
namespace {

using platform::posix::calls;
using platform::posix::SystemCalls;

// The value of failingEntry when no failure is armed; no list index reaches it.
constexpr std::size_t noEntry = ~std::size_t{0};
// Indices index useCounts directly, so the list must stay within this many entries.
constexpr std::size_t mostEntries = 64;

// Atomic: the journal's remover thread calls through the table too.
std::array<std::atomic<int>, mostEntries> useCounts{};
std::atomic<std::size_t> failingEntry{noEntry};
std::atomic<int> failingUse{0};
std::atomic<int> failingCode{0};
std::atomic<bool> failureMade{false};

// Whether this use of `entry` is the one to fail; errno set if so.
bool failsNow(std::size_t entry) {
    // Counts from 1, so fail(entry, 1, code) hits the first use. Failed uses are counted too.
    const int use = ++useCounts[entry];
    if (entry != failingEntry.load() || use != failingUse.load()) {
        return false;
    }
    failureMade = true;
    errno = failingCode.load();
    return true;
}

// Whether `Entry` is the entry `Other`.
template <auto Entry, auto Other> constexpr bool isEntry() {
    if constexpr (std::is_same_v<decltype(Entry), decltype(Other)>) {
        return Entry == Other;
    } else {
        return false;
    }
}

// Only declared: the specialisation below splits the pointer type into result and arguments.
template <auto Entry, typename Function> struct Counted;

template <auto Entry, typename Result, typename... Arguments>
struct Counted<Entry, Result (*)(Arguments...)> {
    // Each Entry gets its own real and index, set by the installer before call is put in the
    // table.
    static inline Result (*real)(Arguments...) = nullptr;
    static inline std::size_t index = 0;

    static Result call(Arguments... arguments) {
        if (!failsNow(index)) {
            return real(arguments...);
        }
        // Saved before the real close or closedir below can overwrite errno.
        const int code = errno;
        // Linux releases the descriptor whatever close then reports.
        if constexpr (isEntry<Entry, &SystemCalls::close>() ||
                      isEntry<Entry, &SystemCalls::closedir>()) {
            // Performs the real close, so the descriptor is released as Linux would release it,
            // then restores the injected errno.
            real(arguments...);
            errno = code;
        }
        // Each call reports failure its own way: isatty with 0, pointer results such as readdir
        // with nullptr, others with -1.
        if constexpr (isEntry<Entry, &SystemCalls::mmap>()) {
            return MAP_FAILED;
        } else if constexpr (isEntry<Entry, &SystemCalls::signal>()) {
            return SIG_ERR;
        } else if constexpr (isEntry<Entry, &SystemCalls::pthread_sigmask>()) {
            // It gives its error rather than setting errno.
            return code;
        } else if constexpr (isEntry<Entry, &SystemCalls::isatty>()) {
            return 0;
        } else if constexpr (std::is_pointer_v<Result>) {
            return nullptr;
        } else {
            return static_cast<Result>(-1);
        }
    }
};

// An entry replaced for as long as it lives.
class Held {
public:
    // Virtual, so dropping a unique_ptr<Held> destroys the HeldCall and its ReplacedCall.
    virtual ~Held() = default;
};

// Hides the function type, so entries with different signatures share one vector.
template <typename Function> class HeldCall final : public Held {
public:
    HeldCall(Function SystemCalls::*entry, Function replacement) : call_(entry, replacement) {}

private:
    platform::posix::ReplacedCall<Function> call_;
};

struct Listed {
    CallEntry entry;
    std::unique_ptr<Held> (*replace)(std::size_t index);
};

template <auto Entry>
Listed listed(const char* name, int failure, bool retried = false, bool oncePerProcess = false) {
    using Function = std::remove_reference_t<decltype(calls.*Entry)>;
    using Replacement = Counted<Entry, Function>;
    return {{name, failure, retried, oncePerProcess},
            [](std::size_t index) -> std::unique_ptr<Held> {
                Replacement::index = index;
                Replacement::real = calls.*Entry;
                // Entry is a member pointer into SystemCalls, naming the slot that ReplacedCall
                // takes over.
                return std::make_unique<HeldCall<Function>>(Entry, &Replacement::call);
            }};
}

// geteuid and dirfd cannot fail, and are left as they are.
const std::vector<Listed>& listedEntries() {
    // Built once, so indices stay the same for every FailingCalls and match callEntries.
    static const std::vector<Listed> entries{
        listed<&SystemCalls::open>("open", EACCES),
        listed<&SystemCalls::openat>("openat", EACCES),
        listed<&SystemCalls::openat2>("openat2", EACCES),
        listed<&SystemCalls::read>("read", EIO, true),
        listed<&SystemCalls::pread>("pread", EIO, true),
        listed<&SystemCalls::write>("write", ENOSPC, true),
        listed<&SystemCalls::pwrite>("pwrite", ENOSPC, true),
        listed<&SystemCalls::lseek>("lseek", EIO),
        listed<&SystemCalls::close>("close", EIO),
        listed<&SystemCalls::dup2>("dup2", EBADF),
        listed<&SystemCalls::fcntl>("fcntl", EMFILE),
        listed<&SystemCalls::ioctl>("ioctl", ENOTTY),
        listed<&SystemCalls::isatty>("isatty", ENOTTY),
        listed<&SystemCalls::mmap>("mmap", ENOMEM),
        listed<&SystemCalls::munmap>("munmap", EINVAL),
        listed<&SystemCalls::madvise>("madvise", EINVAL),
        listed<&SystemCalls::fallocate>("fallocate", ENOSPC, true),
        listed<&SystemCalls::ftruncate>("ftruncate", EIO, true),
        listed<&SystemCalls::fstat>("fstat", EIO),
        listed<&SystemCalls::fstatat>("fstatat", EACCES),
        listed<&SystemCalls::stat>("stat", EACCES),
        listed<&SystemCalls::fstatfs>("fstatfs", EIO),
        listed<&SystemCalls::fstatvfs>("fstatvfs", EIO),
        listed<&SystemCalls::statvfs>("statvfs", EIO),
        listed<&SystemCalls::faccessat>("faccessat", EACCES),
        listed<&SystemCalls::fchmod>("fchmod", EPERM),
        listed<&SystemCalls::fchown>("fchown", EPERM),
        listed<&SystemCalls::getrlimit>("getrlimit", EINVAL),
        listed<&SystemCalls::flock>("flock", ENOLCK, true),
        listed<&SystemCalls::linkat>("linkat", EMLINK),
        listed<&SystemCalls::renameat>("renameat", EACCES),
        listed<&SystemCalls::renameat2>("renameat2", EIO),
        listed<&SystemCalls::unlinkat>("unlinkat", EACCES),
        listed<&SystemCalls::mkdirat>("mkdirat", ENOSPC),
        listed<&SystemCalls::readlink>("readlink", EACCES),
        listed<&SystemCalls::readlinkat>("readlinkat", EACCES),
        listed<&SystemCalls::realpath>("realpath", EACCES),
        listed<&SystemCalls::fdopendir>("fdopendir", ENOMEM),
        listed<&SystemCalls::readdir>("readdir", EIO),
        listed<&SystemCalls::closedir>("closedir", EIO),
        listed<&SystemCalls::sigaction>("sigaction", EINVAL, false, true),
        listed<&SystemCalls::signal>("signal", EINVAL),
        listed<&SystemCalls::pthread_sigmask>("pthread_sigmask", EINVAL),
        listed<&SystemCalls::raise>("raise", EINVAL),
    };
    return entries;
}

} // namespace

const std::vector<CallEntry>& callEntries() {
    static const std::vector<CallEntry> entries = [] {
        std::vector<CallEntry> found;
        for (const Listed& listing : listedEntries()) {
            found.push_back(listing.entry);
        }
        return found;
    }();
    return entries;
}

class FailingCalls::Replaced {
public:
    explicit Replaced(std::unique_ptr<Held> held) : held_(std::move(held)) {}

private:
    std::unique_ptr<Held> held_;
};

// Resetting before installing keeps counts and a failure from an earlier instance from leaking
// into this one.
FailingCalls::FailingCalls() {
    static_assert(mostEntries >= 48);
    failingEntry = noEntry;
    failureMade = false;
    const std::vector<Listed>& entries = listedEntries();
    for (std::size_t index = 0; index < entries.size(); ++index) {
        useCounts[index] = 0;
        replaced_.push_back(std::make_unique<Replaced>(entries[index].replace(index)));
    }
}

FailingCalls::~FailingCalls() {
    // Disarmed first, so a call made while entries are being put back is not failed.
    failingEntry = noEntry;
    // Put back newest first, each to what it replaced.
    while (!replaced_.empty()) {
        replaced_.pop_back();
    }
}

// failingEntry is stored last. A thread that loads the new entry therefore also sees the new use
// and code. Counts are not reset, so use is counted since construction.
void FailingCalls::fail(std::size_t entry, int use, int code) {
    failingUse = use;
    failingCode = code;
    failingEntry = entry;
}

// One count per installed entry, in list order.
std::vector<int> FailingCalls::uses() const {
    std::vector<int> counted;
    for (std::size_t index = 0; index < replaced_.size(); ++index) {
        counted.push_back(useCounts[index].load());
    }
    return counted;
}

bool FailingCalls::failed() const { return failureMade.load(); }

} // namespace tessam::testing
