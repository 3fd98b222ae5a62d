#include "rewrite/call_scanner.h"

#include "settings/complete_characters.h"
#include "settings/decimal_number.h"
#include "settings/texts.h"

#include <algorithm>
#include <array>

namespace tessam {

CallScanner::CallScanner(const SettingTable& table, std::size_t subjectLimit)
    : limit_(subjectLimit) {
    for (const SettingRule& rule : table) {
        if (isScaled(rule)) {
            scaledSetters_.push_back(rule.setterName);
            longestName_ = std::max(longestName_, rule.setterName.size());
        }
    }
    restart();
}

void CallScanner::restart() {
    position_ = 0;
    dotSeen_ = false;
    openSeen_ = false;
    lastDot_ = 0;
    atLastDot_ = {};
    recent_.clear();
    headStart_ = 0;
    head_.clear();
    closeSeen_ = false;
    later_.clear(limit_);
}

void CallScanner::LaterText::clear(std::size_t limit) {
    lead = Lead::blanks;
    firstPastClosings = -1;
    held.clear();
    held.reserve(limit);
    length = 0;
    toLastNonBlank = 0;
}

void CallScanner::LaterText::add(char c, std::size_t limit) {
    const bool blank = isWhiteSpace(c);
    if (!blank && c != ')' && firstPastClosings == -1) {
        firstPastClosings = static_cast<unsigned char>(c);
    }
    if (lead != Lead::text) {
        if (blank) {
            return;
        }
        if (lead == Lead::blanks) {
            if (c == ';') {
                lead = Lead::afterSemicolon;
                return;
            }
        }
        lead = Lead::text;
    }
    if (held.size() < limit) {
        held += c;
    }
    ++length;
    if (!blank) {
        toLastNonBlank = length;
    }
}

std::string CallScanner::truncated(const std::string& held, std::uint64_t length) const {
    if (length <= limit_) {
        return held.substr(0, static_cast<std::size_t>(length));
    }
    // A character of several bytes that the truncation would leave part of
    // goes whole: a broken one would show as no letter of the name at all.
    const std::string_view shown = std::string_view(held).substr(0, limit_);
    return texts::truncatedSubject(shown.substr(0, completeUtf8Length(shown)));
}

void CallScanner::add(char c) {
    if (head_.size() < limit_) {
        head_ += c;
    }
    if (openSeen_) {
        later_.add(c, limit_);
    }
}

const std::string_view* CallScanner::setterBeforeParenthesis() const {
    for (const std::string_view& name : scaledSetters_) {
        if (recent_.size() > name.size() && recent_.ends_with(name) &&
            recent_[recent_.size() - name.size() - 1] == '.') {
            return &name;
        }
    }
    return nullptr;
}

// The rules are rewriteLine's: the line's call is split at its first '.' and
// the first '(' after it; every '(' from there on may end a call of a scaled
// setter, whose '.' is then the last one before it.
void CallScanner::takeParenthesis() {
    const std::string_view* setter = setterBeforeParenthesis();
    const bool lineCall = !openSeen_;
    if (setter != nullptr) {
        std::string subject;
        const bool chained =
            !lineCall && closeSeen_ &&
            (atLastDot_.firstPastClosings == -1 || atLastDot_.firstPastClosings == '.');
        if (lineCall || chained) {
            subject = truncated(head_, lastDot_ - headStart_);
        } else {
            subject = truncated(later_.held, atLastDot_.toLastNonBlank);
        }
        found_.push_back({*setter, std::move(subject)});
    }
    if (head_.size() < limit_) {
        head_ += '(';
    }
    if (lineCall || setter != nullptr) {
        openSeen_ = true;
        closeSeen_ = false;
        later_.clear(limit_);
    } else {
        later_.add('(', limit_);
    }
}

void CallScanner::keepRecent(std::string_view bytes) {
    const std::size_t kept = longestName_ + 1;
    if (bytes.size() >= kept) {
        recent_.assign(bytes.substr(bytes.size() - kept));
        return;
    }
    recent_ += bytes;
    if (recent_.size() > 2 * kept) {
        recent_.erase(0, recent_.size() - kept);
    }
}

void CallScanner::addPlain(std::string_view run) {
    // The mark may come in pieces: the name begins after it once all of it
    // has come, before anything else is held of the name.
    if (place_ == LinePlace::opensScript && position_ < utf8ByteOrderMark.size()) {
        const std::size_t start = static_cast<std::size_t>(position_);
        const std::size_t inMark = std::min(run.size(), utf8ByteOrderMark.size() - start);
        takePlain(run.substr(0, inMark));
        if (position_ == utf8ByteOrderMark.size() && headStart_ == 0 &&
            head_ == utf8ByteOrderMark) {
            headStart_ = position_;
            head_.clear();
        }
        run.remove_prefix(inMark);
        if (run.empty()) {
            return;
        }
    }
    takePlain(run);
}

void CallScanner::takePlain(std::string_view run) {
    if (head_.size() < limit_) {
        head_ += run.substr(0, limit_ - head_.size());
    }
    if (openSeen_) {
        std::size_t next = 0;
        while (next < run.size() &&
               (later_.lead != LaterText::Lead::text || later_.held.size() < limit_)) {
            later_.add(run[next++], limit_);
        }
        // Past what a name shows, only the lengths move on, and what the
        // text begins with.
        const std::string_view rest = run.substr(next);
        later_.length += rest.size();
        if (later_.firstPastClosings == -1) {
            for (const char c : rest) {
                if (!isWhiteSpace(c)) {
                    later_.firstPastClosings = static_cast<unsigned char>(c);
                    break;
                }
            }
        }
        for (std::size_t back = rest.size(); back > 0; --back) {
            if (!isWhiteSpace(rest[back - 1])) {
                later_.toLastNonBlank = later_.length - (rest.size() - back);
                break;
            }
        }
    }
    keepRecent(run);
    position_ += run.size();
}

void CallScanner::takeMark(char c) {
    switch (c) {
    case '\0':
        // No report holds a NUL: a name starts after the last one.
        headStart_ = position_ + 1;
        head_.clear();
        if (openSeen_) {
            later_.clear(limit_);
        }
        break;
    case '.':
        dotSeen_ = true;
        lastDot_ = position_;
        atLastDot_ = {later_.firstPastClosings, later_.toLastNonBlank};
        add(c);
        break;
    case '(':
        if (dotSeen_) {
            takeParenthesis();
        } else {
            add(c);
        }
        break;
    default: // ')'
        if (openSeen_ && !closeSeen_) {
            closeSeen_ = true;
            if (head_.size() < limit_) {
                head_ += c;
            }
            later_.clear(limit_);
        } else {
            add(c);
        }
        break;
    }
    keepRecent(std::string_view(&c, 1));
    ++position_;
}

const std::vector<FoundCall>& CallScanner::take(std::string_view piece, LinePlace place) {
    found_.clear();
    place_ = place;
    // A long line is mostly text with none of the characters a call is
    // made of: such runs are taken whole rather than byte by byte.
    static constexpr std::array<bool, 256> marks = [] {
        std::array<bool, 256> table{};
        for (const unsigned char c : {'\0', '.', '(', ')'}) {
            table[c] = true;
        }
        return table;
    }();
    std::size_t next = 0;
    while (next < piece.size()) {
        std::size_t runEnd = next;
        while (runEnd < piece.size() && !marks[static_cast<unsigned char>(piece[runEnd])]) {
            ++runEnd;
        }
        if (runEnd > next) {
            addPlain(piece.substr(next, runEnd - next));
            next = runEnd;
            continue;
        }
        takeMark(piece[next++]);
    }
    return found_;
}

} // namespace tessam
