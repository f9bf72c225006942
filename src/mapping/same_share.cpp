#include "mapping/same_share.h"

#include "text/unicode.h"

namespace norvex::mapping {
namespace {

std::string_view without_trailing_backslash(std::string_view path) {
    if (path.ends_with('\\')) path.remove_suffix(1);
    return path;
}

}  // namespace

bool same_share(std::string_view a, std::string_view b) {
    return text::equal_ignore_case(without_trailing_backslash(a), without_trailing_backslash(b));
}

}  // namespace norvex::mapping
