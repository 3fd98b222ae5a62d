#pragma once

#include "platform/file_system.h"
#include "rewrite/run.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tessam {

// A script's bytes as the copier reads them, from its start as often as the
// update needs: once to see how it begins, once to look for a line the copy
// would change, once to copy it or print its reports.
//
// The first read is held and handed on again at each start, so that a
// script that fits in it (nearly every script) is read from the file once;
// only when a pass read further is the file itself rewound.
class ScriptReader {
public:
    explicit ScriptReader(const Run& run) : run_(run) {}
    ScriptReader(const ScriptReader&) = delete;
    ScriptReader& operator=(const ScriptReader&) = delete;

    bool readFirst(platform::ScriptFile& script, std::string& error);

    // UTF-16 text is no lines of bytes: a call rewritten in bytes, or a
    // line end written in them, would break its characters.
    bool isUtf16() const;

    // Lends the next bytes, as a copier's ReadBytes does. Refused once the
    // run is interrupted, the held bytes as well.
    bool read(std::string_view& bytes, std::string& error);

    // The next read begins at the script's start again.
    bool restart(std::string& error);

private:
    const Run& run_;
    platform::ScriptFile* script_ = nullptr;
    std::unique_ptr<char[]> held_;
    std::size_t heldCount_ = 0;
    // What the reads after the held bytes go into.
    std::unique_ptr<char[]> further_;
    std::size_t handedOn_ = 0;
    // A read went past the held bytes since they were last handed on, so
    // the file no longer stands just beyond them.
    bool readPastHeld_ = false;
};

} // namespace tessam
