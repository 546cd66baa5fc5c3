// SPDX-License-Identifier: MIT
#include "peer/command_line.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>

#include "peer/output.h"
#include "text/message_line.h"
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
  // For --help: the heading of the group the option starts, if it starts
  // one, and what it does.
  std::string_view group;
  std::string_view help;
  // It speaks to the Linux desktop's D-Bus services, or, --expire, keeps
  // the time on the Linux peer's event loop.
  bool linux_only = false;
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
     },
     "The peer", "end after the first poke"},
    {"--format", "TEMPLATE",
     [](std::string_view v, PeerOptions* o, std::string* err) {
       return o->format_given = o->text.Parse(v, err);
     },
     "",
     "the text of each report, for every sink; standard\n"
     "output shows it in place of the poked line. Fields:\n"
     "{title} {artist} {kbps} {hz} {seconds} {duration}\n"
     "{path} {file} {form} {line}; a [group] goes when a\n"
     "field in it is empty, and a figure of 0 is empty.\n"
     "Default: [{artist} – {title}][{file}]"},
    {"--max-chars", "N",
     [](std::string_view v, PeerOptions* o, std::string* err) {
       size_t n = 0;
       auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
       if (ec == std::errc::result_out_of_range) n = kMaxChars;
       if (!v.empty() && end == v.data() + v.size() && n > 0) {
         o->max_chars = std::min(n, kMaxChars);
         return true;
       }
       *err = "not a number of characters from 1 up";
       return false;
     },
     "",
     "cut each text that a sink shows to N characters, the\n"
     "last \"…\" (default and most: 4096)"},
    {"--idle-text", "TEXT",
     [](std::string_view v, PeerOptions* o, std::string* err) {
       if (!IsOneLine(v)) {
         *err = "not one line of UTF-8 text";
         return false;
       }
       o->idle_text = v;
       return true;
     },
     "", "what shows while nothing plays (default: nothing)"},
    {"--status-file", "PATH",
     [](std::string_view v, PeerOptions* o, std::string* err) {
       if (v.empty()) *err = "no path";
       o->status_file = v;
       return !v.empty();
     },
     "Sinks",
     "keep the text of the last report in PATH; its folder\n"
     "is made when it alone is missing"},
    {"--run", "PROGRAM",
     [](std::string_view v, PeerOptions* o, std::string* err) {
       if (v.empty()) *err = "no program";
       o->run_program = v;
       return !v.empty();
     },
     "",
     "run PROGRAM for each report: the text is its one\n"
     "argument, the fields are in QUILLVANE_TITLE,\n"
     "QUILLVANE_ARTIST and the rest"},
    {"--notify", "",
     [](std::string_view, PeerOptions* o, std::string*) {
       return o->notify = true;
     },
     "", "a desktop notification for each report (Linux)", true},
    {"--expire", "",
     [](std::string_view, PeerOptions* o, std::string*) {
       return o->expire = true;
     },
     "",
     "back to the idle text once the track's length and 30\n"
     "seconds have passed; a length of 0 stays (Linux)",
     true},
    {"--http", "ADDRESS:PORT",
     [](std::string_view v, PeerOptions* o, std::string* err) {
       return o->http_given = ParseHttpAddress(v, &o->http, err);
     },
     "",
     "serve a page of what plays, its JSON and the cover on\n"
     "127.0.0.1, [::1] or localhost, at PORT (0: a free\n"
     "one, logged) (Linux)",
     true},
    {"--http-page", "FILE",
     [](std::string_view v, PeerOptions* o, std::string* err) {
       if (v.empty()) *err = "no file";
       o->http_page = v;
       return !v.empty();
     },
     "", "--http's page, in place of the one built in (Linux)", true},
    {"--watch", "",
     [](std::string_view, PeerOptions* o, std::string*) {
       return o->watch = true;
     },
     "Listeners, for status bars (Linux)",
     "print the running peer's text, then a line for each\n"
     "report; takes --as, --format, --max-chars, --idle-text",
     true},
    {"--as", "BAR",
     [](std::string_view v, PeerOptions* o, std::string* err) {
       if (!ParseBarKind(v, &o->bar))
         *err = "not a bar this peer knows (" + BarKindNames() + ")";
       return o->bar_given = err->empty();
     },
     "",
     "the lines for BAR, escaped as it reads them: text (the\n"
     "default), waybar, i3blocks or polybar"},
};

// A listener shows what a running peer holds and takes no poke: what only
// the peer does is refused with it, and --as means nothing without it.
const char* Conflict(const PeerOptions& o) {
  if (o.bar_given && !o.watch) return "--as: only with --watch";
  if (!o.http_page.empty() && !o.http_given)
    return "--http-page: only with --http";
  if (!o.watch) return nullptr;
  if (o.once || !o.status_file.empty() || !o.run_program.empty() || o.notify ||
      o.expire)
    return "--watch: --once, --status-file, --run, --notify and --expire "
           "belong to the peer, not to a listener";
  if (o.http_given) return "--http: the peer's, not a listener's";
  return nullptr;
}

// The usage and the options by group, each with what it does.
void PrintHelp() {
  constexpr size_t kHelpColumn = 22;
  std::string help =
      "usage: quillvane-peer [OPTION]...\n"
      "       quillvane-peer --watch [--as BAR] [--format TEMPLATE]\n"
      "                      [--max-chars N] [--idle-text TEXT]\n"
      "\nThe desk peer: takes dde.qorlak on the session bus and shows each\n"
      "report that quillvane pokes. With no option, it prints each poked\n"
      "line as it came.\n";
  for (const KnownOption& option : kOptions) {
    if (!option.group.empty()) {
      help += '\n';
      help += option.group;
      help += ":\n";
    }
    std::string left = "  " + std::string(option.name);
    if (!option.value_name.empty())
      left += " " + std::string(option.value_name);
    // A name too long for the column has its text on the line below.
    if (left.size() + 2 > kHelpColumn) left += "\n";
    left.resize(kHelpColumn + (left.back() == '\n' ? left.size() : 0), ' ');
    help += left;
    for (char c : option.help) {
      help += c;
      if (c == '\n') help += std::string(kHelpColumn, ' ');
    }
    help += '\n';
  }
  help +=
      "\nOther:\n"
      "  --version           print the version\n"
      "  --help              print this\n"
      "\nThe bars: " +
      BarKindNames() +
      ".\n"
      "Every option, the sinks and the D-Bus interface: quillvane-peer(1).\n";
  std::fputs(help.c_str(), stdout);
}

// Refuses the command line with one line that names the fault.
int Refuse(std::string_view what, std::string_view why) {
  Log(std::string(what) + ": " + std::string(why));
  return 2;
}

}  // namespace

int ReadPeerCommandLine(int argc, char** argv, PeerSystem system,
                        PeerOptions* options) {
  std::string default_err;
  if (!options->text.Parse(kDefaultTemplate, &default_err)) return 1;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--version") {
      std::printf("quillvane-peer %s\n", QUILLVANE_VERSION);
      return 0;
    }
    if (arg == "--help") {
      PrintHelp();
      return 0;
    }
    // "--name VALUE" or "--name=VALUE".
    std::string_view name = arg.substr(0, arg.find('='));
    const KnownOption* known = nullptr;
    for (const KnownOption& option : kOptions)
      if (option.name == name) known = &option;
    if (!known)
      return Refuse(MessageLineText(arg),
                    "not an option (quillvane-peer --help lists them)");
    // Looked at here, where the table reads an option's name, so that a
    // value such as --idle-text's is never taken for one.
    if (known->linux_only && system != PeerSystem::kLinux) {
      Log(std::string(name) + " is for Linux only");
      return 2;
    }
    std::string_view value;
    if (name.size() < arg.size()) {
      if (known->value_name.empty()) return Refuse(name, "takes no value");
      value = arg.substr(name.size() + 1);
    } else if (!known->value_name.empty()) {
      if (++i == argc)
        return Refuse(name,
                      "no " + std::string(known->value_name) + " after it");
      value = argv[i];
    }
    std::string err;
    if (!known->set(value, options, &err)) return Refuse(name, err);
  }
  if (const char* conflict = Conflict(*options)) {
    Log(conflict);
    return 2;
  }
  return -1;
}
