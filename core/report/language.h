// The two languages the tool speaks to its users. The command line speaks
// English except on the hand-over page (--lang); the window speaks what the
// user picked at its start. Both convert their own spelling ("de"/"en", the
// language box's entry) to this at their edge, so the rest of the tool knows
// one spelling only.
#pragma once

#include <string>

namespace pc {

enum class Language { German, English };

// The codes the checks' wordings were first keyed by: "DE" and "ENG".
inline std::string language_code(Language language) { return language == Language::German ? "DE" : "ENG"; }

inline bool is_german(Language language) { return language == Language::German; }

}  // namespace pc
