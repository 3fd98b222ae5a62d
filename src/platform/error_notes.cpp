#include "platform/error_notes.h"

#include "platform/standard_streams.h"

namespace tessam::platform {

// A note that cannot be written is lost alone: the run's reports and its
// closing words say what it did.
void ErrorNotes::print(std::string_view text) { writeStandardError(text); }

} // namespace tessam::platform
