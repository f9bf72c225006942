// UNC paths compared as Windows compares them, for every place that asks
// whether two texts name the same share.
#pragma once

#include <string_view>

namespace norvex::mapping {

// Ordinal comparison without regard to case (each code point's simple
// upper-case mapping), one trailing backslash of either path ignored.
bool same_unc_path(std::string_view a, std::string_view b);

}  // namespace norvex::mapping
