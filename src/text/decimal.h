// Strict unsigned decimal numbers as users type them.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace norvex::text {

// One optional "+" before at least one ASCII digit, nothing else; nullopt when
// the value exceeds `max`. Leading zeros are allowed.
std::optional<std::uint64_t> parse_decimal(std::string_view text,
                                           std::uint64_t max = std::numeric_limits<std::uint64_t>::max());

}  // namespace norvex::text
