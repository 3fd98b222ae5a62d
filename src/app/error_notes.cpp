#include "app/error_notes.h"

#include "platform/standard_streams.h"

namespace tessam {

// A note that cannot be written is lost alone: the run's reports and its
// closing words say what it did.
void ErrorNotes::print(std::string_view text) { platform::writeStandardError(text); }

} // namespace tessam
