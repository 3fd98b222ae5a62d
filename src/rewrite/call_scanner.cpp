#include "rewrite/call_scanner.h"

#include "settings/decimal_number.h"

#include <algorithm>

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
    firstNonBlank = -1;
    held.clear();
    held.reserve(limit);
    length = 0;
    toLastNonBlank = 0;
}

void CallScanner::LaterText::add(char c, std::size_t limit) {
    const bool blank = isWhiteSpace(c);
    if (lead != Lead::text) {
        if (blank) {
            return;
        }
        if (lead == Lead::blanks) {
            firstNonBlank = static_cast<unsigned char>(c);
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

std::string CallScanner::cut(const std::string& held, std::uint64_t length) const {
    if (length <= limit_) {
        return held.substr(0, static_cast<std::size_t>(length));
    }
    return held.substr(0, limit_) + "...";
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

// The rules are rewriteLine's: the line's call is cut at its first '.' and
// the first '(' after it; every '(' from there on may end a call of a scaled
// setter, whose '.' is then the last one before it.
void CallScanner::takeParenthesis() {
    const std::string_view* setter = setterBeforeParenthesis();
    const bool lineCall = !openSeen_;
    if (setter != nullptr) {
        std::string subject;
        const bool chained = !lineCall && closeSeen_ &&
                             (atLastDot_.firstNonBlank == -1 || atLastDot_.firstNonBlank == '.');
        if (lineCall || chained) {
            subject = cut(head_, lastDot_ - headStart_);
        } else {
            subject = cut(later_.held, atLastDot_.toLastNonBlank);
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

const std::vector<FoundCall>& CallScanner::take(std::string_view piece) {
    found_.clear();
    for (const char c : piece) {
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
            atLastDot_ = {later_.firstNonBlank, later_.toLastNonBlank};
            add(c);
            break;
        case '(':
            if (dotSeen_) {
                takeParenthesis();
            } else {
                add(c);
            }
            break;
        case ')':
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
        default:
            add(c);
            break;
        }
        recent_ += c;
        if (recent_.size() > 2 * (longestName_ + 1)) {
            recent_.erase(0, recent_.size() - (longestName_ + 1));
        }
        ++position_;
    }
    return found_;
}

} // namespace tessam
