/*
 * Looks up properties and case mappings of code points by binary search in sorted tables.
 * floor_entry finds the single entry that could cover a code point, and its callers then check
 * whether it does, so the tables must be sorted and must not overlap. to_upper and to_lower decode
 * the text, map each code point without regard to its neighbours and encode the result, whose
 * length may differ. equal_ignore_case uses simple_upper instead, which keeps one code point for
 * one.
 */
#include "text/unicode.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "text/utf.h"

namespace norvex::text {
namespace {

struct CodeRange {
    // Both ends belong to the range.
    char32_t first;
    char32_t last;
};

// first, first + step, ... last each map to themselves plus delta.
struct CaseRun {
    char32_t first;
    char32_t last;
    // Must not be 0, since lookups take a remainder by it. With first 0x101, last 0x105 and step
    // 2, the run covers 0x101, 0x103 and 0x105 but not 0x102.
    std::uint8_t step;
    // Signed, as a mapping can go either way: "a" to "A" is -32, "A" to "a" is +32.
    std::int32_t delta;
};

struct CaseMulti {
    char32_t cp;
    char32_t to[3];  // unused slots are 0
};

#include "text/unicode_tables.inc"

// The entry with the greatest `first` not above cp, or nullptr.
template <class T, std::size_t N>
const T* floor_entry(const T (&table)[N], char32_t cp) {
    // Finds the first entry that starts above cp, so the one before it is the candidate. If there
    // is none before, cp lies below the whole table. Whether cp is within the candidate's `last`
    // is left to the caller.
    auto it = std::upper_bound(std::begin(table), std::end(table), cp,
                               [](char32_t c, const T& e) { return c < e.first; });
    return it == std::begin(table) ? nullptr : &*std::prev(it);
}

template <std::size_t N>
bool in_ranges(const CodeRange (&table)[N], char32_t cp) {
    const CodeRange* r = floor_entry(table, cp);
    return r != nullptr && cp <= r->last;
}

template <std::size_t R, std::size_t M>
void append_mapped(std::u32string& out, char32_t cp, const CaseRun (&runs)[R],
                   const CaseMulti (&multi)[M]) {
    // The exact entries are tried first and end the lookup, so they win over a run that covers the
    // same code point.
    auto it = std::lower_bound(std::begin(multi), std::end(multi), cp,
                               [](const CaseMulti& e, char32_t c) { return e.cp < c; });
    if (it != std::end(multi) && it->cp == cp) {
        for (char32_t c : it->to)
            if (c != 0) out.push_back(c);
        return;
    }
    const CaseRun* run = floor_entry(runs, cp);
    if (run != nullptr && cp <= run->last && (cp - run->first) % run->step == 0) {
        // Added as signed 64-bit numbers so that a negative delta subtracts: 0x61 - 32 gives 0x41.
        out.push_back(static_cast<char32_t>(static_cast<std::int64_t>(cp) + run->delta));
        return;
    }
    out.push_back(cp);
}

template <std::size_t R, std::size_t M>
std::string map_case(std::string_view utf8, const CaseRun (&runs)[R], const CaseMulti (&multi)[M]) {
    auto cps = utf8_to_utf32(utf8);
    if (!cps) return std::string(utf8);  // callers pass valid text; leave anything else alone
    std::u32string out;
    out.reserve(cps->size());
    for (char32_t cp : *cps) append_mapped(out, cp, runs, multi);
    return utf32_to_utf8(out);
}

// Code points with a multi-character upper case keep themselves here, as in
// the one-to-one tables Windows compares with.
char32_t simple_upper(char32_t cp) {
    const CaseRun* run = floor_entry(kToUpperRuns, cp);
    if (run != nullptr && cp <= run->last && (cp - run->first) % run->step == 0)
        return static_cast<char32_t>(static_cast<std::int64_t>(cp) + run->delta);
    return cp;
}

std::size_t utf8_length(char32_t cp) {
    // Matches the bytes in the text only because utf8_to_utf32 refuses overlong forms.
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

}  // namespace

bool is_alphabetic(char32_t cp) { return in_ranges(kAlphabetic, cp); }
bool is_number(char32_t cp) { return in_ranges(kNumber, cp); }
bool is_white_space(char32_t cp) { return in_ranges(kWhiteSpace, cp); }

std::string to_upper(std::string_view utf8) { return map_case(utf8, kToUpperRuns, kToUpperMulti); }
std::string to_lower(std::string_view utf8) { return map_case(utf8, kToLowerRuns, kToLowerMulti); }

bool is_ascii(std::string_view s) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would pass
    // as ASCII.
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool equal_ignore_case(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // Most names and paths are ASCII: compared without decoding.
    if (is_ascii(a) && is_ascii(b)) {
        auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
        // Giving both ends makes texts of different lengths unequal instead of reading past the
        // shorter one.
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return upper(x) == upper(y); });
    }
    auto ca = utf8_to_utf32(a);
    auto cb = utf8_to_utf32(b);
    // A one-to-one mapping keeps the count, so different counts cannot match: "ß" and "SS" are
    // unequal here though to_upper makes them the same.
    if (!ca || !cb || ca->size() != cb->size()) return false;
    for (std::size_t i = 0; i < ca->size(); ++i)
        if (simple_upper((*ca)[i]) != simple_upper((*cb)[i])) return false;
    return true;
}

// The result is a view into `utf8` and lives no longer than that text. Characters are tested as
// code points but cut as bytes: U+00A0, "a" and a space are 4 bytes, of which 2 go at the head and
// 1 at the tail.
std::string_view trim_white_space(std::string_view utf8) {
    auto cps = utf8_to_utf32(utf8);
    if (!cps) return utf8;
    std::size_t begin = 0;
    std::size_t end = cps->size();
    std::size_t head_bytes = 0;
    std::size_t tail_bytes = 0;
    while (begin < end && is_white_space((*cps)[begin])) head_bytes += utf8_length((*cps)[begin++]);
    while (end > begin && is_white_space((*cps)[end - 1])) tail_bytes += utf8_length((*cps)[--end]);
    // For text that is all white space the first loop takes everything and the second nothing, so
    // no byte is subtracted twice.
    return utf8.substr(head_bytes, utf8.size() - head_bytes - tail_bytes);
}

}  // namespace norvex::text
