#include "rewrite/write_copy.h"

#include "platform/content_hash.h"
#include "platform/path_error.h"
#include "rewrite/update_file.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace tessam {
namespace {

// `read` gets what the copy read of the script: all of it, once the copy is
// complete. The first `printedBefore` reports are left out, a copy given up
// before this one having printed them; `printed` counts them all.
CopyResult copyScript(const Run& run, ScriptReader& script, platform::ScriptCopy& copy,
                      int earlierPasses, platform::ContentHash& readHash, int printedBefore,
                      int& printed) {
    ReadBytes read = [&script, &readHash](std::string_view& bytes, std::string& error) {
        if (!script.read(bytes, error)) {
            return false;
        }
        readHash.add(bytes.data(), bytes.size());
        return true;
    };
    WriteBytes write = [&copy](const char* data, std::size_t size, std::string& error) {
        return copy.write(data, size, error);
    };
    printed = 0;
    PrintText print = [&run, &printed, printedBefore](std::string_view text) {
        if (printed++ >= printedBefore) {
            run.print(text);
        }
    };
    return copyLines(read, write, copyLineEnds(), settingTable, earlierPasses, print);
}

// Whether a copy failed for want of room on its volume, and nothing else.
bool ranOutOfRoom(const std::string& copyPath, const std::string& failure) {
    return failure == platform::pathError(copyPath, platform::diskFullText());
}

// The room looked at before the copy was made was taken meanwhile (another
// program filling the volume): whether the copy is worth making once more.
// The journal's oldest runs make way; where none is left, nothing more is
// kept, and the copy is made once more only if the volume now shows room
// for it.
bool roomMadeAgain(const Run& run, const std::string& path, std::uint64_t bytes, bool& lastTry) {
    if (run.keeping == nullptr || lastTry || run.interrupted()) {
        return false;
    }
    switch (run.keeping->makeWay(path, bytes)) {
    case MadeWay::olderRunsRemoved:
        return true;
    case MadeWay::keepingStopped: {
        lastTry = true;
        std::uint64_t free = 0;
        return run.files.freeSpace(path, free) && free >= bytes;
    }
    case MadeWay::nothing:
        break;
    }
    return false;
}

} // namespace

// Writes the script into its copy; `created` is why the copy could not be
// made, where it was not. A copy that runs out of room is removed and made
// once more while room can be made for it (roomMadeAgain), each report told
// once. False, with the reason in `result`, where no copy was completed.
bool writeCopy(const Run& run, const std::string& path, UncommittedCopy& copy, ScriptReader& reader,
               const CopyMaking& making, std::string created, CopyResult& result,
               platform::ContentSum& read) {
    const std::string copyPath = path + temporarySuffix;
    int printedBefore = 0;
    bool lastTry = false;
    for (;;) {
        std::string failure = created;
        int printed = 0;
        if (copy.exists() && !reader.restart(failure)) {
            result.failure = failure;
            return false;
        }
        if (copy.exists()) {
            platform::ContentHash readHash;
            result = copyScript(run, reader, copy.file(), making.earlierPasses, readHash,
                                printedBefore, printed);
            if (result.copied) {
                read = {readHash.length(), readHash.value()};
                return true;
            }
            failure = result.failure;
        }
        result.failure = failure;
        if (!ranOutOfRoom(copyPath, failure)) {
            return false;
        }
        printedBefore = std::max(printedBefore, printed);
        // Its blocks freed before the room is looked at again.
        if (std::string reason = copy.discard(result.failure); reason != result.failure) {
            result.failure = std::move(reason);
            return false;
        }
        if (!roomMadeAgain(run, path, making.bytes, lastTry)) {
            return false;
        }
        copy.renew(run.files.createCopy(copyPath, making.bytes, created));
    }
}

} // namespace tessam
