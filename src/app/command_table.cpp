/*
 * Looks commands up by exact name in one constant table, which tells run() whether the banner goes
 * first and dispatch() which handler to call.
 */
#include "app/command_table.h"

#include "commands/commands.h"

namespace norvex::app {
namespace {

// An entry without a third value takes banner = true from CommandEntry, so a command whose output
// another program reads must say false.
constexpr CommandEntry kCommands[] = {
    {"store", commands::run_store},     {"map", commands::run_map},         {"check", commands::run_check},
    {"delete", commands::run_delete},   {"list", commands::run_list},       {"cleanup", commands::run_cleanup},
    {"unmap", commands::run_unmap},     {"status", commands::run_status},   {"reconnect", commands::run_reconnect},
    {"doctor", commands::run_doctor},
    {"apply", commands::run_apply},
    {"task", commands::run_task, false},
    {"completion", commands::run_completion, false},
    {"complete", commands::run_complete, false},
};

}  // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

CommandHandler find_command(std::string_view name) {
    for (const auto& entry : kCommands)
        if (entry.name == name) return entry.handler;
    // dispatch() tests for this null and reports an error instead of calling it.
    return nullptr;
}

bool shows_banner(std::string_view name) {
    for (const auto& entry : kCommands)
        if (entry.name == name) return entry.banner;
    return true;
}

}  // namespace norvex::app
