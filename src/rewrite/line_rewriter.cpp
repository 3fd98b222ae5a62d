/*
 * Reports each scaled setter call found in a piece of an over-long line as skipped, and lists the
 * names of the setters the table scales.
 */
#include "rewrite/line_rewriter.h"

#include "settings/texts.h"

namespace tessam {
namespace {

const std::string& longLineReason() {
    // Built on the first call only and kept, so every skipped call on a long line shares the same
    // reason text.
    static const std::string reason = texts::lineTooLong(lineCapacity);
    return reason;
}

} // namespace

int LineRewriter::scanLongLine(std::string_view piece, LinePlace place) {
    // Cleared first, so the report holds only the Skipped lines of this piece.
    report_.clear();
    const std::vector<FoundCall>& found = longLineCalls_.take(piece, place);
    for (const FoundCall& call : found) {
        texts::skippedCall.appendTo(report_, call.setterName, call.subject, longLineReason());
    }
    return static_cast<int>(found.size());
}

std::vector<std::string_view> LineRewriter::scaledSetters() const {
    std::vector<std::string_view> names;
    for (const SettingRule& rule : table_) {
        if (isScaled(rule)) {
            names.push_back(rule.setterName);
        }
    }
    return names;
}

} // namespace tessam
