// SPDX-License-Identifier: MIT
// Strict readers for what the bars parse, so that the tests and the fuzzer
// read the listener's lines back as the bar would: JSON of the one kind the
// bars get (one object whose values are all strings), and Pango markup
// that holds only text and entities.
#ifndef QUILLVANE_TESTS_BAR_READERS_H_
#define QUILLVANE_TESTS_BAR_READERS_H_

#include <map>
#include <string>
#include <string_view>

#include "text/utf8.h"

namespace bar_readers {

inline bool ReadString(std::string_view s, size_t* i, std::string* out) {
  if (*i >= s.size() || s[*i] != '"') return false;
  ++*i;
  out->clear();
  while (*i < s.size()) {
    char c = s[(*i)++];
    if (c == '"') return true;
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (c != '\\') {
      *out += c;
      continue;
    }
    if (*i >= s.size()) return false;
    char e = s[(*i)++];
    constexpr std::string_view kShort = "\"\\/bfnrt";
    constexpr std::string_view kMeant = "\"\\/\b\f\n\r\t";
    if (size_t k = kShort.find(e); k != std::string_view::npos) {
      *out += kMeant[k];
    } else if (e == 'u') {
      if (s.size() - *i < 4) return false;
      char32_t code = 0;
      for (int k = 0; k < 4; ++k) {
        char h = s[(*i)++];
        int v = h >= '0' && h <= '9'   ? h - '0'
                : h >= 'a' && h <= 'f' ? h - 'a' + 10
                : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                       : -1;
        if (v < 0) return false;
        code = code * 16 + static_cast<char32_t>(v);
      }
      // The lines hold no surrogate pairs: every character above U+001F
      // goes as it is.
      if (IsSurrogate(code)) return false;
      AppendUtf8(code, out);
    } else {
      return false;
    }
  }
  return false;
}

// Fills *object from `line`, which must be exactly one object of string
// values with no key twice; false for anything else.
inline bool ParseObject(std::string_view line,
                        std::map<std::string, std::string>* object) {
  object->clear();
  size_t i = 0;
  if (line.empty() || line[i++] != '{') return false;
  if (i < line.size() && line[i] == '}') return ++i == line.size();
  for (;;) {
    std::string key, value;
    if (!ReadString(line, &i, &key)) return false;
    if (i >= line.size() || line[i++] != ':') return false;
    if (!ReadString(line, &i, &value)) return false;
    if (!object->emplace(key, value).second) return false;
    if (i >= line.size()) return false;
    char c = line[i++];
    if (c == '}') return i == line.size();
    if (c != ',') return false;
  }
}

// The text that Pango markup without tags shows; false when it holds a "<"
// or a "&" that starts no entity, which Pango refuses.
inline bool PangoText(std::string_view markup, std::string* text) {
  struct Entity {
    std::string_view name;
    char c;
  };
  constexpr Entity kEntities[] = {
      {"&amp;", '&'},  {"&lt;", '<'},   {"&gt;", '>'},
      {"&quot;", '"'}, {"&#39;", '\''}, {"&apos;", '\''},
  };
  text->clear();
  for (size_t i = 0; i < markup.size();) {
    if (markup[i] == '<') return false;
    if (markup[i] != '&') {
      *text += markup[i++];
      continue;
    }
    bool known = false;
    for (const Entity& e : kEntities) {
      if (markup.substr(i).starts_with(e.name)) {
        *text += e.c;
        i += e.name.size();
        known = true;
        break;
      }
    }
    if (!known) return false;
  }
  return true;
}

}  // namespace bar_readers

#endif  // QUILLVANE_TESTS_BAR_READERS_H_
