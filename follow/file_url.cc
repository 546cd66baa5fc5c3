// SPDX-License-Identifier: MIT
#include "follow/file_url.h"

namespace {

// Turns a file URL into a local path in two steps: EncodedPath strips the scheme and host, then
// Decode resolves the percent escapes. LocalPathFromUrl simply chains the two, while
// LocalFileFromUrl also asks the caller's predicate whether to take the decoded or the literal
// spelling. A step that fails puts its reason in err.
constexpr std::string_view kScheme = "file:";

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

// The path of a file URL on this host as the URL writes it, escapes and
// all.
bool EncodedPath(std::string_view url, std::string_view* encoded,
                 std::string* err) {
  if (url.size() < kScheme.size() ||
      !EqualsFolded(url.substr(0, kScheme.size()), kScheme)) {
    *err = "not a local file";
    return false;
  }
  std::string_view rest = url.substr(kScheme.size());
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    size_t slash = rest.find('/');
    std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !EqualsFolded(host, "localhost")) {
      *err = "a file on another host";
      return false;
    }
    rest = slash == std::string_view::npos ? "" : rest.substr(slash);
  }
  if (!rest.starts_with('/')) {
    *err = "no path in the URL";
    return false;
  }
  // Players write the path as it is apart from the escapes (GLib's
  // g_filename_to_uri leaves ";" and the like alone), so the rest is taken
  // whole: a file URL carries no query.
  *encoded = rest;
  return true;
}

bool Decode(std::string_view encoded, std::string* path, std::string* err) {
  std::string decoded;
  decoded.reserve(encoded.size());
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%') {
      decoded += encoded[i];
      continue;
    }
    // An escape needs three characters from i on, so "%4" at the end is refused before anything
    // past it is read.
    int high = encoded.size() - i < 3 ? -1 : HexValue(encoded[i + 1]);
    int low = high < 0 ? -1 : HexValue(encoded[i + 2]);
    if (low < 0) {
      *err = "a malformed %-escape in the URL";
      return false;
    }
    // "%C3" gives 12 * 16 + 3 = 195, one raw byte; whether the bytes form valid UTF-8 is not
    // checked.
    char c = static_cast<char>(high * 16 + low);
    if (c == '\0') {
      *err = "a NUL (%00) in the URL";
      return false;
    }
    // Decoded, it would pass for a separator and change which folders the path names.
    if (c == '/') {
      *err = "an escaped slash (%2F) in the URL";
      return false;
    }
    decoded += c;
    i += 2;
  }
  *path = std::move(decoded);
  return true;
}

}  // namespace

bool LocalPathFromUrl(std::string_view url, std::string* path,
                      std::string* err) {
  std::string_view encoded;
  return EncodedPath(url, &encoded, err) && Decode(encoded, path, err);
}

bool LocalFileFromUrl(std::string_view url,
                      const std::function<bool(const std::string&)>& exists,
                      std::string* path, std::string* err) {
  std::string_view encoded;
  if (!EncodedPath(url, &encoded, err)) return false;
  std::string decoded;
  bool decodes = Decode(encoded, &decoded, err);
  if (decodes && exists(decoded)) {
    *path = std::move(decoded);
    return true;
  }
  // A file may be named "a%20b" literally, by a URL written without escaping. After a failed
  // decode, decoded is still empty, so this spelling is tried then too, and err stays set even if
  // it succeeds.
  std::string as_written(encoded);
  if (as_written != decoded && exists(as_written)) {
    *path = std::move(as_written);
    return true;
  }
  // Neither spelling exists: the decoded path is still returned with true, so success does not
  // prove that the file is there.
  if (decodes) *path = std::move(decoded);
  return decodes;
}
