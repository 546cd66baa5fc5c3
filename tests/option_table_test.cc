// SPDX-License-Identifier: MIT
#include "bus/option_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives a three-option table through ReadOptions and OptionHelp, and checks the status, the error
// text, the settings and the help. The table's setters write into Settings. ReadArgs turns a list
// of words into an argv, reads it into a fresh Settings and returns all the results together, so
// no case sees what an earlier one set.
struct Settings {
  bool loud = false;
  std::string name;
  bool desk = false;
};

// An empty second string marks an option without a value, which is why "--loud=yes" is refused. An
// empty section, as for --name, leaves the option under the heading before it. The closing true
// limits --desk to Linux. The flag setters return the value they assign, so one expression both
// sets and accepts.
const Option<Settings> kTable[] = {
    {"--loud", "",
     [](std::string_view, Settings* s, std::string*) { return s->loud = true; },
     "Sound", "speak up"},
    {"--name", "NAME",
     [](std::string_view v, Settings* s, std::string* err) {
       // Only the cause is given here; the caller puts the option in front, so "--name=" is
       // reported as "--name: no name".
       if (v.empty()) *err = "no name";
       s->name = v;
       return !v.empty();
     },
     "", "call it NAME,\nwhatever it was"},
    {"--desk", "",
     [](std::string_view, Settings* s, std::string*) { return s->desk = true; },
     "Elsewhere", "only where there is a desk", true},
};

constexpr ProgramText kProgram = {"tool", "1.2", "usage: tool [OPTION]...\n",
                                  "\nThe rest: tool(1).\n"};

struct Read {
  int status;
  std::string err;
  Settings settings;
};

Read ReadArgs(std::vector<std::string> args, bool on_linux = true) {
  std::vector<char*> argv = {const_cast<char*>("tool")};
  // These pointers lead into the by-value args, so args must stay unchanged until ReadOptions
  // returns. The setter copies the name into a string, so the result can outlive them.
  for (std::string& arg : args) argv.push_back(arg.data());
  ProgramText program = kProgram;
  // Set by the caller, so that --desk can be tested as taken and as refused on one platform.
  program.on_linux = on_linux;
  Read read{};
  read.status = ReadOptions(static_cast<int>(argv.size()), argv.data(), program,
                            kTable, &read.settings, &read.err);
  return read;
}

TEST(OptionTable, ReadsEachSpellingAndNamesWhatItRefuses) {
  struct Case {
    std::vector<std::string> args;
    bool on_linux;
    // -1 when all was read and the program may go on, 2 when an argument was refused.
    int status;
    std::string err;
    std::string name;  // what --name holds afterwards
    // Options take effect in order, so "--loud --bogus" fails with loud already true.
    bool loud;
  } cases[] = {
      {{}, true, -1, "", "", false},
      {{"--name", "a", "--loud"}, true, -1, "", "a", true},
      {{"--name=a=b"}, true, -1, "", "a=b", false},
      // A value is taken as it stands, whatever it looks like.
      {{"--name", "--loud"}, true, -1, "", "--loud", false},
      {{"--name", "a", "--name", "b"}, true, -1, "", "b", false},
      {{"--name"}, true, 2, "--name: no NAME after it", "", false},
      {{"--name="}, true, 2, "--name: no name", "", false},
      {{"--loud=yes"}, true, 2, "--loud: takes no value", "", false},
      {{"--loud", "--bogus"},
       true,
       2,
       "--bogus: not an option (tool --help lists them)",
       "",
       true},
      {{"--na"},
       true,
       2,
       "--na: not an option (tool --help lists them)",
       "",
       false},
      {{"--help=x"},
       true,
       2,
       "--help=x: not an option (tool --help lists them)",
       "",
       false},
      // What is refused reaches the log as one line.
      {{"-a\nb"},
       true,
       2,
       "-a?b: not an option (tool --help lists them)",
       "",
       false},
      {{"--desk"}, true, -1, "", "", false},
      {{"--desk"}, false, 2, "--desk is for Linux only", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Read read = ReadArgs(c.args, c.on_linux);
    EXPECT_EQ(read.status, c.status);
    EXPECT_EQ(read.err, c.err);
    EXPECT_EQ(read.settings.name, c.name);
    EXPECT_EQ(read.settings.loud, c.loud);
  }
}

TEST(OptionTable, AnswersHelpAndVersionFromTheTable) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--version"}, "tool 1.2\n"},
      // The first of them answers, whatever follows.
      {{"--loud", "--help", "--bogus"},
       "usage: tool [OPTION]...\n"
       "\n"
       "Sound:\n"
       "  --loud              speak up\n"
       "  --name NAME         call it NAME,\n"
       "                      whatever it was\n"
       "\n"
       "Elsewhere:\n"
       "  --desk              only where there is a desk\n"
       "\n"
       "Other:\n"
       "  --version           print the version\n"
       "  --help              print this\n"
       "\n"
       "The rest: tool(1).\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    // Help and version go to standard output, so the capture must start before the read; fetching
    // the text ends it, and each case starts its own.
    testing::internal::CaptureStdout();
    Read read = ReadArgs(c.args);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
    EXPECT_EQ(read.status, 0);
    EXPECT_EQ(read.err, "");
  }
}

TEST(OptionTable, AWideOptionPushesItsHelpOnButKeepsTheColumnBelow) {
  // Help text normally starts after 22 characters. This option fills 28 with its indent and VALUE,
  // so "first" follows after two blanks, at 30, while "second" returns to 22. With no section
  // named yet, no heading is printed above it.
  const Option<Settings> table[] = {
      {"--a-very-long-option", "VALUE",
       [](std::string_view, Settings*, std::string*) { return true; }, "",
       "first\nsecond"},
  };
  EXPECT_EQ(OptionHelp(kProgram, table),
            "usage: tool [OPTION]...\n"
            "  --a-very-long-option VALUE  first\n"
            "                      second\n"
            "\n"
            "Other:\n"
            "  --version           print the version\n"
            "  --help              print this\n"
            "\n"
            "The rest: tool(1).\n");
}

}  // namespace
