// What a successful parse hands to the entry: the chosen command and its
// arguments, read by argument id.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "util/secret.h"

namespace norvex::cli {

class Matches {
public:
    Matches() = default;
    explicit Matches(std::string command) : command_(std::move(command)) {}
    Matches(const Matches&) = default;
    Matches(Matches&&) = default;
    Matches& operator=(const Matches&) = default;
    Matches& operator=(Matches&&) = default;
    // A value may be a password typed on the command line: leave none behind.
    ~Matches() {
        for (auto& [id, value] : values_) secure_zero(value);
    }

    const std::string& command() const { return command_; }
    // The option's or positional's value exactly as typed; nullopt when not given
    // or not defined by the command.
    std::optional<std::string> value(std::string_view id) const {
        auto it = values_.find(std::string(id));
        if (it == values_.end()) return std::nullopt;
        return it->second;
    }
    // A flag: true when given; false when not given or not defined.
    bool flag(std::string_view id) const { return flags_.contains(std::string(id)); }

    void set_value(std::string id, std::string value) { values_[std::move(id)] = std::move(value); }
    void set_flag(std::string id) { flags_[std::move(id)] = true; }

private:
    std::string command_;
    std::map<std::string, std::string> values_;
    std::map<std::string, bool> flags_;
};

}  // namespace norvex::cli
