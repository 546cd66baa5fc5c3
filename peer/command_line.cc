// SPDX-License-Identifier: MIT
#include "peer/command_line.h"

#include <charconv>
#include <cstdio>
#include <string_view>

#include "text/utf8.h"

namespace {

// Sets the option from its value; false with *err filled when the value is
// refused.
using SetOption = bool (*)(std::string_view value, PeerOptions* options,
                           std::string* err);

struct KnownOption {
  std::string_view name;
  std::string_view value_name;  // empty for an option without a value
  SetOption set;
};

// A text shown as it stands must keep the status file and every line one
// line.
bool IsOneLine(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    char32_t c;
    size_t n = DecodeUtf8(text, i, &c);
    if (n == 0 || IsSurrogate(c) || BreaksLine(c)) return false;
    i += n;
  }
  return true;
}

const KnownOption kOptions[] = {
    {"--once", "",
     [](std::string_view, PeerOptions* o, std::string*) {
       return o->once = true;
     }},
    {"--format", "TEMPLATE",
     [](std::string_view v, PeerOptions* o, std::string* err) {
       return o->format_given = o->text.Parse(v, err);
     }},
    {"--max-chars", "N",
     [](std::string_view v, PeerOptions* o, std::string* err) {
       auto [end, ec] =
           std::from_chars(v.data(), v.data() + v.size(), o->max_chars);
       if (ec == std::errc() && end == v.data() + v.size() && o->max_chars > 0)
         return true;
       *err = "not a number of characters from 1 up";
       return false;
     }},
    {"--idle-text", "TEXT",
     [](std::string_view v, PeerOptions* o, std::string* err) {
       if (!IsOneLine(v)) {
         *err = "not one line of UTF-8 text";
         return false;
       }
       o->idle_text = v;
       return true;
     }},
    {"--status-file", "PATH",
     [](std::string_view v, PeerOptions* o, std::string* err) {
       if (v.empty()) *err = "no path";
       o->status_file = v;
       return !v.empty();
     }},
    {"--run", "PROGRAM",
     [](std::string_view v, PeerOptions* o, std::string* err) {
       if (v.empty()) *err = "no program";
       o->run_program = v;
       return !v.empty();
     }},
    {"--notify", "",
     [](std::string_view, PeerOptions* o, std::string*) {
       return o->notify = true;
     }},
    {"--expire", "",
     [](std::string_view, PeerOptions* o, std::string*) {
       return o->expire = true;
     }},
    {"--watch", "",
     [](std::string_view, PeerOptions* o, std::string*) {
       return o->watch = true;
     }},
    {"--as", "text|waybar|i3blocks|polybar",
     [](std::string_view v, PeerOptions* o, std::string* err) {
       if (!ParseBarKind(v, &o->bar)) *err = "not a bar this peer knows";
       return o->bar_given = err->empty();
     }},
};

// A listener shows what a running peer holds and takes no poke: what only
// the peer does is refused with it, and --as means nothing without it.
const char* Conflict(const PeerOptions& o) {
  if (o.bar_given && !o.watch) return "--as: only with --watch";
  if (!o.watch) return nullptr;
  if (o.once || !o.status_file.empty() || !o.run_program.empty() || o.notify ||
      o.expire)
    return "--watch: --once, --status-file, --run, --notify and --expire "
           "belong to the peer, not to a listener";
  return nullptr;
}

int Usage() {
  std::string usage = "usage: quillvane-peer";
  for (const KnownOption& option : kOptions) {
    usage += " [";
    usage += option.name;
    if (!option.value_name.empty()) {
      usage += ' ';
      usage += option.value_name;
    }
    usage += ']';
  }
  std::fprintf(stderr, "%s | --version\n", usage.c_str());
  return 2;
}

}  // namespace

int ReadPeerCommandLine(int argc, char** argv, PeerOptions* options) {
  std::string default_err;
  if (!options->text.Parse(kDefaultTemplate, &default_err)) return 1;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--version") {
      std::printf("quillvane-peer %s\n", QUILLVANE_VERSION);
      return 0;
    }
    // "--name VALUE" or "--name=VALUE".
    std::string_view name = arg.substr(0, arg.find('='));
    const KnownOption* known = nullptr;
    for (const KnownOption& option : kOptions)
      if (option.name == name) known = &option;
    if (!known) return Usage();
    std::string_view value;
    if (name.size() < arg.size()) {
      if (known->value_name.empty()) return Usage();
      value = arg.substr(name.size() + 1);
    } else if (!known->value_name.empty()) {
      if (++i == argc) return Usage();
      value = argv[i];
    }
    std::string err;
    if (!known->set(value, options, &err)) {
      std::fprintf(stderr, "quillvane-peer: %.*s: %s\n",
                   static_cast<int>(name.size()), name.data(), err.c_str());
      return 2;
    }
  }
  if (const char* conflict = Conflict(*options)) {
    std::fprintf(stderr, "quillvane-peer: %s\n", conflict);
    return 2;
  }
  return -1;
}
