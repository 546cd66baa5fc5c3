// SPDX-License-Identifier: MIT
#include "bus/match_rule.h"

#include <utility>

std::string MatchRule(const SignalRule& rule) {
  std::string text = "type='signal'";
  const std::pair<std::string_view, std::string_view> parts[] = {
      {"sender", rule.sender},       {"path", rule.path},
      {"interface", rule.interface}, {"member", rule.member},
      {"arg0", rule.arg0},           {"arg0namespace", rule.arg0namespace},
  };
  for (const auto& [key, value] : parts) {
    if (value.empty()) continue;
    text += ',';
    text += key;
    text += "='";
    text += value;
    text += '\'';
  }
  if (rule.arg2_empty) text += ",arg2=''";
  return text;
}
