// SPDX-License-Identifier: MIT
#include "run/file_exists.h"

#include <dirent.h>
#include <sys/stat.h>

#include <string_view>

namespace {

// '*' matches any run of bytes and '?' any one byte; everything else, '['
// and '\' included, stands for itself. Greedy with one backtrack point, so it
// stays linear in practice and never recurses.
bool Matches(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0;
  size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// A leading '.' is this platform's hidden mark.
bool IsHiddenName(std::string_view name) {
  return !name.empty() && name[0] == '.';
}

bool IsNoFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool Counts(const std::string& dir, std::string_view name) {
  if (name.empty() || IsHiddenName(name)) return false;
  return IsNoFolder(dir.empty() ? std::string(name) : dir + std::string(name));
}

// The folder part of `path`, with its last '/'.
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

}  // namespace

bool IsHiddenFile(const std::string& path) {
  return IsHiddenName(std::string_view(path).substr(FolderOf(path).size())) &&
         IsNoFolder(path);
}

bool FileExists(const std::string& path) {
  if (path.empty()) return true;

  std::string dir = FolderOf(path);
  std::string_view pattern = std::string_view(path).substr(dir.size());

  if (pattern.find_first_of("*?") == std::string_view::npos)
    return Counts(dir, pattern);

  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  bool found = false;
  while (!found) {
    const dirent* entry = readdir(d);
    if (!entry) break;
    found = Matches(pattern, entry->d_name) && Counts(dir, entry->d_name);
  }
  closedir(d);
  return found;
}
