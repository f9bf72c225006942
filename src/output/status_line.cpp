#include "output/status_line.h"

#include "text/control_characters.h"

namespace norvex::output {

void StatusLine::show(const std::string& text) {
    if (text.empty() && shown_ == 0) return;
    // Spaces over what is left of the longer line before: no escape sequence
    // is needed, so it works on every console. UTF-8 bytes are at least as many
    // as the columns they take, so the old line is always covered.
    const std::string line = text::show_control_characters(text);
    std::string written = "\r" + line;
    if (line.size() < shown_) written += std::string(shown_ - line.size(), ' ');
    if (line.empty() || line.size() < shown_) written += "\r" + line;
    out_.write(written);
    (void)out_.flush();
    shown_ = line.size();
}

}  // namespace norvex::output
