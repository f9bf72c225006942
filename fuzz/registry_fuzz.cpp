// Fuzzes the registry reader: any bytes must load without a crash, a leak or
// unbounded memory, and whatever loads must survive a write and a re-read
// unchanged. A successful load also implies valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "registry/registry_text.h"
#include "text/utf.h"

using namespace norvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = registry::parse_registry_text(text);
    if (parsed.status != registry::TextStatus::Ok) {
        if (!parsed.entries.empty()) std::abort();
        if ((parsed.status == registry::TextStatus::InvalidUtf8) == text::is_valid_utf8(text)) std::abort();
        return 0;
    }
    if (!text::is_valid_utf8(text)) std::abort();
    std::string written = registry::write_registry_text(parsed.entries);
    auto again = registry::parse_registry_text(written);
    if (again.status != registry::TextStatus::Ok || again.entries != parsed.entries) std::abort();
    if (registry::write_registry_text(again.entries) != written) std::abort();
    return 0;
}
