// What a successful parse hands to the entry: the chosen command and its
// arguments, read by argument id.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "util/secret.h"

namespace norvex::cli {

// The id of one argument. Commands read their arguments through the named ids
// of their grammar (cli/norvex_grammar.h), so that a misspelt id is a build
// error rather than an argument that is silently never given.
class ArgId {
public:
    explicit constexpr ArgId(std::string_view id) : id_(id) {}
    constexpr std::string_view id() const { return id_; }

private:
    std::string_view id_;
};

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
    // The option's or positional's value exactly as typed, valid while the
    // matches live; nullopt when not given or not defined by the command. A view,
    // not a copy: the value may be a password.
    std::optional<std::string_view> value(ArgId arg) const {
        auto it = values_.find(arg.id());
        if (it == values_.end()) return std::nullopt;
        return std::string_view(it->second);
    }
    // A flag: true when given; false when not given or not defined.
    bool flag(ArgId arg) const { return flags_.find(arg.id()) != flags_.end(); }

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
    std::map<std::string, std::string, std::less<>> values_;
    std::map<std::string, bool, std::less<>> flags_;
};

}  // namespace norvex::cli
