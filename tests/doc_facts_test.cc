// SPDX-License-Identifier: MIT
// Facts that the README, docs/ and the man pages each tell their own
// readers, held to the code, so that a change there fails here until every
// copy says it.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <regex>
#include <set>
#include <string>

#include "follow/play_state.h"
#include "run/run_sequence.h"
#include "tests/fixtures.h"

namespace {

// A page's text as its reader sees it: every run of white space one blank,
// Markdown's "\|" and roff's "\-" the character itself.
std::string PageText(const std::string& page) {
  const std::string raw = FileBytes(QUILLVANE_SOURCE_DIR "/" + page);
  EXPECT_FALSE(raw.empty()) << page;
  std::string text;
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '\\' && i + 1 < raw.size() &&
        (raw[i + 1] == '|' || raw[i + 1] == '-'))
      continue;
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!text.empty() && text.back() != ' ') text += ' ';
      continue;
    }
    text += c;
  }
  return text;
}

// 1'000'000 as "1", 2'500'000 as "2.5".
std::string SecondsText(uint64_t usec) {
  std::string text = std::to_string(usec / 1'000'000);
  if (const uint64_t rest = usec % 1'000'000) {
    std::string fraction = std::to_string(1'000'000 + rest).substr(1);
    fraction.erase(fraction.find_last_not_of('0') + 1);
    text += "." + fraction;
  }
  return text;
}

TEST(DocFacts, TheSettleRuleIsTheFollowersOwn) {
  // "held still for 1 second, ... 2.5 seconds": the first figure is how
  // long the texts must hold still, the next the latest a report waits.
  const std::regex rule(
      R"(held still for (\S+) seconds?\b[^.]*?\b([0-9.]+) seconds)");
  for (const char* page :
       {"README.md", "docs/desktop.md", "man/quillvane-follow.1.in"}) {
    SCOPED_TRACE(page);
    const std::string text = PageText(page);
    std::smatch figures;
    ASSERT_TRUE(std::regex_search(text, figures, rule));
    EXPECT_EQ(figures[1], SecondsText(kSettleUsec));
    EXPECT_EQ(figures[2], SecondsText(kSettleLimitUsec));
  }
}

TEST(DocFacts, EveryPageGivesTheExitStatusesOfTheCode) {
  struct Status {
    RunStatus status;
    const char* prompt;  // how the message goes on after "Mp3 Error: N: "
  };
  const Status statuses[] = {
      {kNoFileSpecified, "No File Specified"},
      {kFileNotFound, "File Not Found"},
      {kFileNotReadable, "File Not Readable: "},
      {kLinkNotOpened, "qorlak|COMMAND: "},
      {kPokeFailed, "qorlak|COMMAND: "},
      {kRunFailed, "Out of Memory"},
  };
  std::set<std::string> codes;
  for (const Status& s : statuses) codes.insert(std::to_string(s.status));
  const std::regex told_status("Mp3 Error: ([0-9]+)");
  for (const char* page :
       {"README.md", "docs/messages.md", "man/quillvane.1.in"}) {
    SCOPED_TRACE(page);
    const std::string text = PageText(page);
    for (const Status& s : statuses) {
      const std::string message =
          "Mp3 Error: " + std::to_string(s.status) + ": " + s.prompt;
      EXPECT_NE(text.find(message), std::string::npos) << message;
    }
    std::set<std::string> told;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), told_status);
         it != std::sregex_iterator(); ++it)
      told.insert((*it)[1]);
    EXPECT_EQ(told, codes);
  }
}

}  // namespace
