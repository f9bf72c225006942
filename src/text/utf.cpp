/*
 * Converts between UTF-8, UTF-16 and UTF-32 one code point at a time. Each conversion is a loop
 * that joins a decoder, which moves the index on and answers -1 for malformed input, to an
 * appender. The strict conversions give up at the first -1, while utf16_to_utf8_lossy puts a
 * replacement character there and goes on. The appenders are templates so that the same loops fill
 * ordinary strings and the ones held by SecretU16 and SecretString.
 */
#include "text/utf.h"

namespace norvex::text {
namespace {

// Decodes one code point at s[i]; advances i. Returns -1 on invalid input.
long decode_utf8(std::string_view s, std::size_t& i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) {
        ++i;
        return c;
    }
    std::size_t len;
    char32_t cp;
    // The smallest code point that needs this length. Anything below it is an overlong form: C0 80
    // would decode to 0, which is under 0x80.
    char32_t min;
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; min = 0x10000; }
    else return -1;
    // Must come before the loop, which would otherwise read past the end of a sequence cut short.
    if (i + len > s.size()) return -1;
    for (std::size_t k = 1; k < len; ++k) {
        unsigned char d = b(i + k);
        if ((d & 0xC0) != 0x80) return -1;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (d & 0x3F);
    }
    // Surrogates are refused although their bytes are well formed: ED A0 80 gives 0xD800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    // Reached only on success. After -1 the index still stands at the bad sequence, so a loop that
    // carried on would never end.
    i += len;
    return static_cast<long>(cp);
}

// Checks nothing: a surrogate would come out as three bytes that decode_utf8 refuses.
template <class Out>
void append_utf8(Out& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

template <class Out>
void append_utf16(Out& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // What remains fits 20 bits, ten for each half: 0x1F600 leaves 0xF600, which gives D83D
        // and DE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// Decodes one code point at s[i]; advances i. Returns -1 on an unpaired surrogate.
long decode_utf16(std::u16string_view s, std::size_t& i) {
    // Moves on before any check, so even a failed call consumes one unit; utf16_to_utf8_lossy
    // needs this to make progress.
    char16_t u = s[i++];
    if (u < 0xD800 || u > 0xDFFF) return u;
    // Fails on a low surrogate that comes first and on a high one at the end of the text.
    if (u >= 0xDC00 || i >= s.size()) return -1;
    char16_t v = s[i];
    // The second unit is left unread, to be decoded on its own next: D800 0041 gives -1 and then
    // "A".
    if (v < 0xDC00 || v > 0xDFFF) return -1;
    ++i;
    return 0x10000 + ((static_cast<long>(u) - 0xD800) << 10) + (v - 0xDC00);
}

// On false, `out` keeps what was converted before the fault, so callers have to discard it.
template <class Out>
bool to_utf16(std::string_view s, Out& out) {
    for (std::size_t i = 0; i < s.size();) {
        long cp = decode_utf8(s, i);
        if (cp < 0) return false;
        append_utf16(out, static_cast<char32_t>(cp));
    }
    return true;
}

template <class Out>
bool to_utf8(std::u16string_view s, Out& out) {
    for (std::size_t i = 0; i < s.size();) {
        long cp = decode_utf16(s, i);
        if (cp < 0) return false;
        append_utf8(out, static_cast<char32_t>(cp));
    }
    return true;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();)
        if (decode_utf8(s, i) < 0) return false;
    return true;
}

std::optional<std::u32string> utf8_to_utf32(std::string_view s) {
    std::u32string out;
    // Enough for any input, as a code point takes at least one byte.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        long cp = decode_utf8(s, i);
        if (cp < 0) return std::nullopt;
        out.push_back(static_cast<char32_t>(cp));
    }
    return out;
}

// Cannot report a failure, so the input must hold valid code points only.
std::string utf32_to_utf8(std::u32string_view s) {
    std::string out;
    for (char32_t cp : s) append_utf8(out, cp);
    return out;
}

std::optional<std::u16string> utf8_to_utf16(std::string_view s) {
    std::u16string out;
    if (!to_utf16(s, out)) return std::nullopt;
    return out;
}

std::optional<std::string> utf16_to_utf8(std::u16string_view s) {
    std::string out;
    if (!to_utf8(s, out)) return std::nullopt;
    return out;
}

bool utf8_to_utf16(std::string_view s, SecretU16& out) {
    // The conversion only appends, so earlier contents have to go first.
    out.wipe();
    if (to_utf16(s, out.str())) return true;
    // A failed conversion may have written the start of the secret already.
    out.wipe();
    return false;
}

bool utf16_to_utf8(std::u16string_view s, SecretString& out) {
    out.wipe();
    if (to_utf8(s, out.str())) return true;
    out.wipe();
    return false;
}

std::size_t utf16_length(std::string_view valid_utf8) {
    std::size_t n = 0;
    for (unsigned char c : valid_utf8) {
        // Only lead bytes count, and one from F0 up stands for a surrogate pair: "a" followed by
        // U+1F600 is five bytes and gives 1 + 2 = 3.
        if ((c & 0xC0) == 0x80) continue;
        n += (c >= 0xF0) ? 2 : 1;
    }
    return n;
}

std::string utf16_to_utf8_lossy(std::u16string_view s) {
    std::string out;
    // At most three bytes a unit: the text never reallocates, so a refused
    // word (possibly a password) leaves no grown-out copy behind.
    out.reserve(s.size() * 3);
    for (std::size_t i = 0; i < s.size();) {
        long cp = decode_utf16(s, i);
        // Each unpaired surrogate becomes one U+FFFD, three bytes in UTF-8. A valid pair takes
        // four bytes for its two units, so the reserved size holds.
        append_utf8(out, cp < 0 ? U'\uFFFD' : static_cast<char32_t>(cp));
    }
    return out;
}

}  // namespace norvex::text
