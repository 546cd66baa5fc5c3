// SPDX-License-Identifier: MIT
// The command lines of the peer and the follower: each program's options
// are one table, from which they are read, their refusals worded and
// --help made. "--name VALUE" and "--name=VALUE" are one; --version and
// --help are every program's.
#ifndef QUILLVANE_BUS_OPTION_TABLE_H_
#define QUILLVANE_BUS_OPTION_TABLE_H_

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "text/message_line.h"

template <typename Options>
struct Option {
  std::string_view name;        // "--format"
  std::string_view value_name;  // empty for an option without a value
  // Sets the option from its value; false with *err filled when the value
  // is refused.
  bool (*set)(std::string_view value, Options* options, std::string* err);
  // For --help: the heading of the group the option starts, if it starts
  // one, and what it does; each '\n' starts a line of its own.
  std::string_view group;
  std::string_view help;
  // Only the Linux program has it: elsewhere it is refused.
  bool linux_only = false;
};

struct ProgramText {
  std::string_view name;     // as --version and the refusals write it
  std::string_view version;  // what --version prints after the name
  // --help's text before the options (the usage first) and after them.
  std::string_view help_head;
  std::string_view help_foot;
  bool on_linux = true;  // the options for Linux only are taken
};

namespace option_table {

// Where the help of each option starts in --help.
inline constexpr size_t kHelpColumn = 22;

inline void AddHelp(std::string_view left, std::string_view text,
                    std::string* help) {
  std::string line = "  " + std::string(left);
  line.resize(std::max(line.size() + 2, kHelpColumn), ' ');
  *help += line;
  for (char c : text) {
    *help += c;
    if (c == '\n') help->append(kHelpColumn, ' ');
  }
  *help += '\n';
}

// `what: why`, the one line of a refusal; returns its exit status.
inline int Refuse(std::string_view what, std::string_view why,
                  std::string* err) {
  *err = std::string(what) + ": " + std::string(why);
  return 2;
}

}  // namespace option_table

// The usage, the options by group, each with what it does, and the rest.
template <typename Options, size_t N>
std::string OptionHelp(const ProgramText& program,
                       const Option<Options> (&table)[N]) {
  std::string help(program.help_head);
  for (const Option<Options>& option : table) {
    if (!option.group.empty()) {
      help += '\n';
      help += option.group;
      help += ":\n";
    }
    std::string left(option.name);
    if (!option.value_name.empty())
      left += " " + std::string(option.value_name);
    option_table::AddHelp(left, option.help, &help);
  }
  help += "\nOther:\n";
  option_table::AddHelp("--version", "print the version", &help);
  option_table::AddHelp("--help", "print this", &help);
  help += program.help_foot;
  return help;
}

// Reads the command line into *options. Returns -1 when the program is to
// start, else its exit status: 0 once --help or --version is answered on
// standard output, 2 when an option or its value is refused, with the line
// that names it and the fault in *err.
template <typename Options, size_t N>
int ReadOptions(int argc, char** argv, const ProgramText& program,
                const Option<Options> (&table)[N], Options* options,
                std::string* err) {
  using option_table::Refuse;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--version") {
      std::printf("%.*s %.*s\n", static_cast<int>(program.name.size()),
                  program.name.data(), static_cast<int>(program.version.size()),
                  program.version.data());
      return 0;
    }
    if (arg == "--help") {
      std::fputs(OptionHelp(program, table).c_str(), stdout);
      return 0;
    }
    std::string_view name = arg.substr(0, arg.find('='));
    const Option<Options>* known = nullptr;
    for (const Option<Options>& option : table)
      if (option.name == name) known = &option;
    if (!known)
      return Refuse(
          MessageLineText(arg),
          "not an option (" + std::string(program.name) + " --help lists them)",
          err);
    // Looked at here, where the table reads an option's name, so that a
    // value such as --idle-text's is never taken for one.
    if (known->linux_only && !program.on_linux) {
      *err = std::string(name) + " is for Linux only";
      return 2;
    }
    std::string_view value;
    if (name.size() < arg.size()) {
      if (known->value_name.empty()) return Refuse(name, "takes no value", err);
      value = arg.substr(name.size() + 1);
    } else if (!known->value_name.empty()) {
      if (++i == argc)
        return Refuse(
            name, "no " + std::string(known->value_name) + " after it", err);
      value = argv[i];
    }
    std::string why;
    if (!known->set(value, options, &why)) return Refuse(name, why, err);
  }
  return -1;
}

#endif  // QUILLVANE_BUS_OPTION_TABLE_H_
