// An event's strings as the event log keeps them and Event Viewer shows them.
// The log holds at most 31,839 UTF-16 units in one string, and Event Viewer
// reads "%1" (and "%%1") inside a string as a place to insert another one, so
// a path or a message holding such a sequence would be shown as something else.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace norvex::platform {

// The most UTF-16 units the event log takes in one string.
inline constexpr std::size_t kEventStringLimit = 31839;
// What event_string keeps of a longer text, in UTF-16 units, before the note
// that says the rest is left out; the note fits within the limit.
inline constexpr std::size_t kEventStringKept = 31000;
// Written between a "%" and a digit: WORD JOINER (U+2060), which shows nothing
// and allows no line break, so the string reads as it was written.
inline constexpr std::string_view kEventPercentJoiner = "\u2060";
// Ends a string that was cut to kEventStringKept units.
inline constexpr std::string_view kEventStringCut =
    "\r\n[...] The rest is left out: an event's string holds at most 31,839 characters.";

// `utf8` (valid UTF-8) as it goes into an event: every "%" followed by a digit
// with kEventPercentJoiner between them, then cut after kEventStringKept UTF-16
// units (never inside a character) with kEventStringCut added.
std::string event_string(std::string_view utf8);

}  // namespace norvex::platform
