// Which form of the export a run writes. The classic form is the one stored
// exports and their readers rely on, byte for byte; the strict form follows
// the published semantics of the format where the classic one departs from
// it (receipt numbers, references, orders, price-finding kinds, plain
// numbers, certificate columns, an order of closings independent of the
// input's). The profile travels with the request and the contexts built
// from it, so a record group asks the context, never a global.
#pragma once

#include <optional>
#include <string_view>

namespace pc {

enum class Profile { classic, strict };

inline constexpr std::string_view profile_name(Profile profile) {
  return profile == Profile::strict ? "strict" : "classic";
}

// "classic" or "strict"; nothing for any other text.
inline constexpr std::optional<Profile> parse_profile(std::string_view text) {
  if (text == "classic") return Profile::classic;
  if (text == "strict") return Profile::strict;
  return std::nullopt;
}

}  // namespace pc
