// Errors as values: every fallible operation below the entry returns Result<T>,
// and an Error carries the text the user will see after "[ERROR] ".
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>

namespace norvex {

struct Error {
    std::string text;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string text) {
    return std::unexpected<Error>(Error{std::move(text)});
}

}  // namespace norvex
