// SPDX-License-Identifier: MIT
#include "bus/bus_names.h"

#include <algorithm>

#include "bus/link_names.h"
#include "text/joined_text.h"

namespace {

// The characters both a bus name element and an object path element allow.
bool IsBusWord(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c >= '0' && c <= '9') || c == '_';
  });
}

}  // namespace

bool BusAddressForTopic(std::string_view link_topic, BusAddress* address) {
  LinkNames names;
  if (!SplitLinkTopic(link_topic, &names) || !IsBusWord(names.service) ||
      !IsBusWord(names.topic))
    return false;
  JoinText({"dde.", names.service}, &address->name);
  JoinText({"/", names.topic}, &address->path);
  return true;
}
