// A command line described as plain data: the program, its commands in the
// order help lists them, and each command's arguments. The parser (parser.h)
// reads it; nothing here knows about any particular program.
#pragma once

#include <string>
#include <vector>

namespace norvex::cli {

enum class ArgKind {
    Option,      // takes one value: `--name value`, `--name=value`, `-n value`, `-nvalue`
    Flag,        // true when given
    Positional,  // one value, filled in the order the arguments are declared
};

struct Argument {
    std::string id;          // the key under which Matches holds the argument
    char short_name = 0;     // 0 when there is no short form
    std::string long_name;   // without the leading "--"; empty when there is none
    std::string value_name;  // shown as <VALUE_NAME>; unused for flags
    ArgKind kind = ArgKind::Option;
    bool required = false;
    std::string help;       // one line, for -h
    std::string long_help;  // for --help; empty means `help` is used there too
    // Ids of the command's other arguments that may not be given with this one;
    // a conflict declared on either side holds both ways.
    std::vector<std::string> conflicts_with = {};
    // The values it takes when they are a fixed set, for completion to offer;
    // the command itself checks what it is given.
    std::vector<std::string> choices = {};
};

struct Command {
    std::string name;
    std::string description;       // shown by -h and in the command list
    std::string long_description;  // shown by --help; empty means `description`
    std::vector<Argument> arguments;
};

struct Grammar {
    std::string name;
    std::string description;  // empty: the short help starts with the usage line
    std::string long_description;
    std::string after_help;  // printed after the program's help, short and long
    std::vector<Command> commands;
};

}  // namespace norvex::cli
