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
    // The values replaced leave with `other`, whose destructor zeroes them.
    Matches& operator=(Matches other) noexcept {
        command_.swap(other.command_);
        values_.swap(other.values_);
        flags_.swap(other.flags_);
        return *this;
    }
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

    // Copies the value straight into its place: no temporary copy of it is
    // left to be released unzeroed.
    void set_value(std::string id, std::string_view value) {
        std::string& slot = values_[std::move(id)];
        secure_zero(slot);
        slot.assign(value);
    }
    void set_flag(std::string id) { flags_[std::move(id)] = true; }
    void set_command(std::string command) { command_ = std::move(command); }

private:
    std::string command_;
    std::map<std::string, std::string> values_;
    std::map<std::string, bool> flags_;
};

}  // namespace norvex::cli
