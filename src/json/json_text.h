// JSON as this program writes it, from Boost.JSON's values: one line (the
// --json documents) or indented (the small files beside the registry); and
// the records of those files read back. Uses no other folder, so that every
// layer reads and writes JSON the one way.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>
#include <boost/json/serializer.hpp>
#include <boost/json/value.hpp>

namespace norvex::json {

// OneLine: no space at all, `{"a":[1,2]}`. Indented: a member or element per
// line, indented by two spaces a level, `"key": value`, and an empty list or
// object as `[]` or `{}`. Members stay in the order they were added. Strings
// carry only the escapes JSON requires (\" \\ \b \f \n \r \t, other control
// characters as \u00xx in lower case); every other byte is written as it is.
enum class Layout { OneLine, Indented };

std::string write_json(const boost::json::value& value, Layout layout);
// The same for an object, which is not copied into a value first.
std::string write_json(const boost::json::object& object, Layout layout);

// One string after another, quoted and escaped as above, with one serialiser
// and buffer for all of them: a large registry writes thousands.
class StringWriter {
public:
    void append(std::string& out, std::string_view text);

private:
    boost::json::serializer serializer_;
    char buffer_[4096];
};

// The members `names` of `object`, in that order, when each is there and a string.
template <std::size_t N>
std::optional<std::array<std::string_view, N>> string_members(const boost::json::object& object,
                                                              const std::string_view (&names)[N]) {
    std::array<std::string_view, N> texts;
    for (std::size_t i = 0; i < N; ++i) {
        const auto* value = object.if_contains(names[i]);
        const auto* text = value ? value->if_string() : nullptr;
        if (!text) return std::nullopt;
        texts[i] = *text;
    }
    return texts;
}

}  // namespace norvex::json
