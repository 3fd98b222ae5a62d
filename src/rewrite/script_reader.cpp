/*
 * Reads a script in chunks for one or more passes. readFirst keeps the first chunk, so isUtf16 can
 * look at its first two bytes. read hands that held chunk on first, then reads on from the file
 * into a second, reused buffer. restart sets up another pass, and rewinds the file only where a
 * pass read past the held chunk.
 */
#include "rewrite/script_reader.h"

#include "rewrite/line_copier.h"
#include "settings/texts.h"

#include <algorithm>
#include <string_view>

namespace tessam {

bool ScriptReader::readFirst(platform::ScriptFile& script, std::string& error) {
    script_ = &script;
    auto bytes = std::make_unique_for_overwrite<char[]>(scriptReadSize);
    if (!script.read(bytes.get(), scriptReadSize, heldCount_, error)) {
        return false;
    }
    held_ = std::move(bytes);
    return true;
}

bool ScriptReader::isUtf16() const {
    const std::string_view start(held_.get(), std::min<std::size_t>(heldCount_, 2));
    return start == "\xFF\xFE" || start == "\xFE\xFF";
}

bool ScriptReader::read(std::string_view& bytes, std::string& error) {
    if (run_.interrupted()) {
        error = texts::interrupted;
        return false;
    }
    if (handedOn_ < heldCount_) {
        bytes = std::string_view(held_.get() + handedOn_, heldCount_ - handedOn_);
        // The held bytes go out once per pass; restart sets handedOn_ back to 0.
        handedOn_ = heldCount_;
        return true;
    }
    if (!further_) {
        further_ = std::make_unique_for_overwrite<char[]>(scriptReadSize);
    }
    std::size_t count = 0;
    if (!script_->read(further_.get(), scriptReadSize, count, error)) {
        return false;
    }
    readPastHeld_ = readPastHeld_ || count > 0;
    bytes = std::string_view(further_.get(), count);
    return true;
}

bool ScriptReader::restart(std::string& error) {
    handedOn_ = 0;
    if (!readPastHeld_) {
        // The file stands just past the held bytes, where the next pass
        // will go on from.
        return true;
    }
    heldCount_ = 0;
    readPastHeld_ = false;
    // With nothing held, the next pass reads everything from the rewound file.
    held_.reset();
    return script_->rewind(error);
}

} // namespace tessam
