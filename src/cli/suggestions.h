// Suggestions for mistyped names: the most similar known name, when it is
// similar enough to be a likely typo. Internal to the parser.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvex::cli {

// The most similar candidate, when it is similar enough to be a likely typo.
std::optional<std::string> most_similar(std::string_view typed, const std::vector<std::string>& candidates);

}  // namespace norvex::cli
