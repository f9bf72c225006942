// Whether two UNC paths name the same share, as Windows compares them.
#pragma once

#include <string_view>

namespace norvex::mapping {

// Compared without regard to case, one trailing backslash ignored on either side:
// \\FS\Share\ and \\fs\share are the same share. Both must be valid UTF-8.
bool same_share(std::string_view a, std::string_view b);

}  // namespace norvex::mapping
