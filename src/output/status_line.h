// One line on an interactive console that says what a command is waiting for,
// rewritten in place and removed when done, as console tools with progress do.
// Only for a console: redirected output gets complete lines only.
#pragma once

#include <cstddef>
#include <string>

#include "platform/system.h"

namespace norvex::output {

class StatusLine {
public:
    explicit StatusLine(platform::OutStream& out) : out_(out) {}
    ~StatusLine() { show({}); }
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    // Replaces the line with `text`; an empty text removes it, leaving the
    // cursor where the next complete line starts.
    void show(const std::string& text);

private:
    platform::OutStream& out_;
    std::size_t shown_ = 0;  // the width of what is on the line now
};

}  // namespace norvex::output
