// SPDX-License-Identifier: MIT
// The bus's match rules for the signals the programs follow.
#ifndef QUILLVANE_BUS_MATCH_RULE_H_
#define QUILLVANE_BUS_MATCH_RULE_H_

#include <string>
#include <string_view>

// What a signal must carry to match; an empty part matches anything. The
// parts are the programs' own names, none with a quote in it.
struct SignalRule {
  std::string_view sender = {};
  std::string_view path = {};
  std::string_view interface = {};
  std::string_view member = {};
  std::string_view arg0 = {};
  // arg0 is this name or a name under it; written without a final dot.
  std::string_view arg0namespace = {};
  // Only NameOwnerChanged for a name that has lost its owner: arg2 is ''.
  bool arg2_empty = false;
};

// The match rule for `rule`, as sd_bus_add_match takes it.
std::string MatchRule(const SignalRule& rule);

#endif  // QUILLVANE_BUS_MATCH_RULE_H_
