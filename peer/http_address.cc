// SPDX-License-Identifier: MIT
#include "peer/http_address.h"

#include <charconv>

namespace {

// Parses the loopback address to serve on and checks a request's Host header against it. Both
// halves split at the last colon and share ParsePort and this comparison, which lowers only `a`,
// so `b` must already be in lower case. ParseHttpAddress stores the host as one of two fixed
// lower-case spellings, which IsServedHost relies on.
bool EqualsCaseBlind(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? a[i] - 'A' + 'a' : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// A port of digits alone, 0 to 65535.
bool ParsePort(std::string_view text, uint16_t* port) {
  // Five digits at most keep the value far within an unsigned; 65536 still fails the range check
  // below.
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > 65535)
    return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

bool ParseHttpAddress(std::string_view text, HttpAddress* address,
                      std::string* err) {
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    *err = "not ADDRESS:PORT";
    return false;
  }
  std::string_view host = text.substr(0, colon);
  // The port is stored before the host is checked, so a false return can leave `address` partly
  // changed.
  if (!ParsePort(text.substr(colon + 1), &address->port)) {
    *err = "not a port from 0 to 65535";
    return false;
  }
  if (host == "127.0.0.1" || EqualsCaseBlind(host, "localhost")) {
    address->host = "127.0.0.1";
    address->ipv6 = false;
  } else if (host == "[::1]") {
    address->host = "[::1]";
    address->ipv6 = true;
  } else {
    *err =
        "serves on loopback alone: 127.0.0.1, [::1] or localhost, with a port";
    return false;
  }
  return true;
}

bool IsServedHost(std::string_view host_header, const HttpAddress& address,
                  uint16_t port) {
  std::string_view name = host_header;
  std::string_view port_text;
  // A bracketed IPv6 address holds colons of its own.
  size_t colon = host_header.rfind(':');
  // "[::1]:8080" splits into "[::1]" and "8080", while "[::1]" alone stays whole because a bracket
  // follows its last colon.
  if (colon != std::string_view::npos &&
      host_header.find(']', colon) == std::string_view::npos) {
    name = host_header.substr(0, colon);
    port_text = host_header.substr(colon + 1);
  }
  // A Host header without a port means HTTP's default, 80.
  uint16_t named_port = 80;
  if (colon != std::string_view::npos && !port_text.empty() &&
      !ParsePort(port_text, &named_port))
    return false;
  // A name cut short with no port text is a header ending in a colon, such as "localhost:", and is
  // refused.
  if (name.size() < host_header.size() && port_text.empty()) return false;
  if (named_port != port) return false;
  return EqualsCaseBlind(name, address.host) ||
         EqualsCaseBlind(name, "localhost");
}
