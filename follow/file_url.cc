// SPDX-License-Identifier: MIT
#include "follow/file_url.h"

namespace {

constexpr std::string_view kScheme = "file://";

char Lower(char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

bool EqualsFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = Lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool LocalPathFromUrl(std::string_view url, std::string* path,
                      std::string* err) {
  if (url.size() < kScheme.size() ||
      !EqualsFolded(url.substr(0, kScheme.size()), kScheme)) {
    *err = "not a local file";
    return false;
  }
  std::string_view rest = url.substr(kScheme.size());
  size_t slash = rest.find('/');
  std::string_view host = rest.substr(0, slash);
  if (!host.empty() && !EqualsFolded(host, "localhost")) {
    *err = "a file on another host";
    return false;
  }
  if (slash == std::string_view::npos) {
    *err = "no path in the URL";
    return false;
  }
  // Players write the path as it is apart from the escapes (GLib's
  // g_filename_to_uri leaves ";" and the like alone), so the rest is taken
  // whole: a file URL carries no query.
  std::string_view encoded = rest.substr(slash);
  std::string decoded;
  decoded.reserve(encoded.size());
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%') {
      decoded += encoded[i];
      continue;
    }
    int high = encoded.size() - i < 3 ? -1 : HexValue(encoded[i + 1]);
    int low = high < 0 ? -1 : HexValue(encoded[i + 2]);
    if (low < 0) {
      *err = "a malformed %-escape in the URL";
      return false;
    }
    if (high == 0 && low == 0) {
      *err = "a NUL (%00) in the URL";
      return false;
    }
    decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  *path = std::move(decoded);
  return true;
}
