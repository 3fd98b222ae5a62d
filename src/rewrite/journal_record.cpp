#include "rewrite/journal_record.h"

#include "platform/local_time.h"

#include <charconv>
#include <cstdio>

namespace tessam {
namespace {

// The format this program writes and the latest it reads: a record of a
// later one may mean something in its lines that this program would miss.
constexpr std::string_view formatName = "tessam-record";
constexpr int formatVersion = 1;

// Every byte that would end a field or a line, or that a reader might
// take for one, written as '%' and two hex digits: names may hold any of
// them.
bool needsEscaping(unsigned char byte) { return byte <= ' ' || byte == '%' || byte == 0x7F; }

std::string escaped(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(text.size());
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        if (needsEscaping(byte)) {
            result += '%';
            result += digits[byte >> 4];
            result += digits[byte & 0x0F];
        } else {
            result += character;
        }
    }
    return result;
}

int hexDigit(char digit) {
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'A' && digit <= 'F') {
        return digit - 'A' + 10;
    }
    if (digit >= 'a' && digit <= 'f') {
        return digit - 'a' + 10;
    }
    return -1;
}

bool unescaped(std::string_view text, std::string& result) {
    result.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            result += text[i];
            continue;
        }
        if (i + 2 >= text.size()) {
            return false;
        }
        const int high = hexDigit(text[i + 1]);
        const int low = hexDigit(text[i + 2]);
        if (high < 0 || low < 0) {
            return false;
        }
        result += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (start <= line.size()) {
        std::size_t end = line.find(' ', start);
        if (end == std::string_view::npos) {
            end = line.size();
        }
        fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

template <typename Number> bool numberOf(std::string_view text, Number& number) {
    const char* end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, number);
    return !text.empty() && failure == std::errc() && stop == end;
}

bool isSeparator(char character) { return character == '/' || character == '\\'; }

// A path relative to the root that stays under it: no root of its own, no
// drive, and no part that climbs out or names nothing. Both separators
// count: a record read on Windows splits at either.
bool pathStaysInRoot(const std::string& path) {
    if (path.empty() || isSeparator(path.front()) || path.find(':') != std::string::npos) {
        return false;
    }
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !isSeparator(path[end])) {
            ++end;
        }
        const std::string_view part = std::string_view(path).substr(start, end - start);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\:") == std::string::npos;
}

std::string sumText(const platform::ContentSum& sum) {
    return std::to_string(sum.length) + ' ' + std::to_string(sum.hash);
}

bool readScript(const std::vector<std::string_view>& fields, KeptScript& script,
                std::string& error) {
    // "script" and ten fields.
    if (fields.size() < 11) {
        error = "a script line with too few fields";
        return false;
    }
    if (!unescaped(fields[1], script.path) || !unescaped(fields[2], script.kept)) {
        error = "a name that is not written as a record writes it";
        return false;
    }
    if (!numberOf(fields[3], script.identity.volume) ||
        !numberOf(fields[4], script.identity.index) || !numberOf(fields[5], script.size) ||
        !numberOf(fields[6], script.modified) || !numberOf(fields[7], script.read.length) ||
        !numberOf(fields[8], script.read.hash) || !numberOf(fields[9], script.written.length) ||
        !numberOf(fields[10], script.written.hash)) {
        error = "a script line with a field that is no number";
        return false;
    }
    if (!pathStaysInRoot(script.path)) {
        error = "the path " + script.path + " does not lie under its root";
        return false;
    }
    if (!isPlainName(script.kept)) {
        error = "the kept file " + script.kept + " is not a plain name";
        return false;
    }
    return true;
}

// The rest of a line after its kind and one space, unescaped.
bool restOf(std::string_view line, std::string_view kind, std::string& value) {
    return unescaped(line.size() > kind.size() ? line.substr(kind.size() + 1) : "", value);
}

} // namespace

std::string recordHead(const RunRecord& record) {
    std::string head = std::string(formatName) + ' ' + std::to_string(formatVersion) + '\n';
    head += "when " + std::to_string(record.when) + '\n';
    head += "options " + escaped(record.options) + '\n';
    for (const std::string& argument : record.arguments) {
        head += "argument " + escaped(argument) + '\n';
    }
    return head;
}

std::string scriptLine(const KeptScript& script) {
    return "script " + escaped(script.path) + ' ' + escaped(script.kept) + ' ' +
           std::to_string(script.identity.volume) + ' ' + std::to_string(script.identity.index) +
           ' ' + std::to_string(script.size) + ' ' + std::to_string(script.modified) + ' ' +
           sumText(script.read) + ' ' + sumText(script.written) + '\n';
}

std::string leftLine(const std::string& kept) { return "left " + escaped(kept) + '\n'; }

std::string undoneLine() { return "undone\n"; }

std::optional<RunRecord> parseRecord(std::string_view text, std::string& error) {
    // A last line without its line feed was cut short as it was written.
    const std::size_t lastEnd = text.rfind('\n');
    text = lastEnd == std::string_view::npos ? std::string_view() : text.substr(0, lastEnd + 1);
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (lines.empty()) {
        error = "the record is empty";
        return std::nullopt;
    }
    const std::vector<std::string_view> first = fieldsOf(lines.front());
    int version = 0;
    if (first.size() != 2 || first[0] != formatName || !numberOf(first[1], version) ||
        version < 1) {
        error = "it is not a record";
        return std::nullopt;
    }
    if (version > formatVersion) {
        error = "it is of a later format (" + std::to_string(version) + ") than this program reads";
        return std::nullopt;
    }
    RunRecord record;
    bool hasWhen = false;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const std::vector<std::string_view> fields = fieldsOf(line);
        const std::string_view kind = fields.front();
        bool read = true;
        if (kind == "when") {
            read = fields.size() >= 2 && numberOf(fields[1], record.when);
            hasWhen = hasWhen || read;
        } else if (kind == "options") {
            read = restOf(line, kind, record.options);
        } else if (kind == "argument") {
            read = restOf(line, kind, record.arguments.emplace_back());
        } else if (kind == "script") {
            if (!readScript(fields, record.scripts.emplace_back(), error)) {
                return std::nullopt;
            }
        } else if (kind == "left") {
            std::string& kept = record.left.emplace_back();
            read = fields.size() >= 2 && unescaped(fields[1], kept) && isPlainName(kept);
        } else if (kind == "undone") {
            record.undone = true;
        }
        // A line of any other kind is a later version's: passed over.
        if (!read) {
            error = "its line " + std::to_string(i + 1) + " cannot be read";
            return std::nullopt;
        }
    }
    if (!hasWhen) {
        error = "it does not say when its run was";
        return std::nullopt;
    }
    return record;
}

std::string localTimeText(std::int64_t when) {
    const platform::CalendarTime time = platform::localCalendarTime(when);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month,
                  time.day, time.hour, time.minute, time.second);
    return text;
}

} // namespace tessam
