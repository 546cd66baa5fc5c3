/*
 * Turns a "service|topic" pair into a D-Bus name and object path, taking only letters, digits and
 * underscores on either side: "Foo|Bar" gives "dde.Foo" and "/Bar".
 */
#include "run/bus_names.h"

#include <algorithm>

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
  // The first '|' splits the pair, so a second one lands in the topic and is refused below, before
  // *address is touched.
  size_t bar = link_topic.find('|');
  if (bar == std::string_view::npos) return false;
  std::string_view service = link_topic.substr(0, bar);
  std::string_view topic = link_topic.substr(bar + 1);
  if (!IsBusWord(service) || !IsBusWord(topic)) return false;
  address->name = "dde." + std::string(service);
  address->path = "/" + std::string(topic);
  return true;
}
