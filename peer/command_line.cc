// SPDX-License-Identifier: MIT
#include "peer/command_line.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "bus/option_table.h"
#include "peer/output.h"
#include "text/utf8.h"

namespace {

// An option for Linux only speaks to the Linux desktop's D-Bus services,
// or, --expire, keeps the time on the Linux peer's event loop.
using KnownOption = Option<PeerOptions>;

// A text shown as it stands must keep the status file and every line one
// line.
bool IsOneLine(std::string_view text) {
  // Decodes one character at a time and steps by its length in bytes, so "é" moves i by 2. An
  // empty text runs no step and passes, which lets --idle-text "" mean nothing.
  for (size_t i = 0; i < text.size();) {
    char32_t c;
    size_t n = DecodeUtf8(text, i, &c);
    // The test for 0 must come before i moves on: a step of 0 would keep the loop on the same byte
    // for good.
    if (n == 0 || IsSurrogate(c) || BreaksLine(c)) return false;
    i += n;
  }
  return true;
}

// One row for each option: its name, the name of its value or "", the parser, a help heading or
// "", the help text. A parser stores into *o and returns whether the value was taken. A closing
// `true` marks an option for Linux alone, for ReadOptions to weigh against the system flag that
// ReadPeerCommandLine puts in ProgramText.
const KnownOption kOptions[] = {
    {"--once", "",
     [](std::string_view, PeerOptions* o, std::string*) {
       // The assignment is also the result: it stores true and returns true, since an option
       // without a value has nothing to refuse.
       return o->once = true;
     },
     "The peer", "end after the first poke"},
    {"--format", "TEMPLATE",
     [](std::string_view v, PeerOptions* o, std::string* err) {
       // The flag follows the parse, so it stays false for a refused template. Once true it ends
       // PlainLines(), even with no sink named.
       return o->format_given = o->text.Parse(v, err);
     },
     "",
     "the text of each report, for every sink; standard\n"
     "output shows it in place of the poked line. Fields:\n"
     "{title} {artist} {kbps} {hz} {seconds} {duration}\n"
     "{path} {file} {form} {line}, and from a player's\n"
     "record {album} {player} {status} {position}\n"
     "{remaining}; a [group] goes when a field in it is\n"
     "empty, and a figure of 0 is empty.\n"
     "Default: [{artist} – {title}][{file}]"},
    {"--max-chars", "N",
     [](std::string_view v, PeerOptions* o, std::string* err) {
       // The 0 stands for "nothing read": from_chars leaves n alone when it finds no digits, so ""
       // and "abc" fail the n > 0 test below, as "0" itself does.
       size_t n = 0;
       auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
       // from_chars stores nothing on overflow but still moves `end` past the digits. Setting the
       // cap here makes a number of 30 digits act like 5000, which std::min brings down to 4096,
       // instead of being refused as 0.
       if (ec == std::errc::result_out_of_range) n = kMaxChars;
       // The whole value must be digits: for "12x" `end` stops at the x and the value is refused.
       // A sign is refused too, as from_chars takes no '+', and no '-' for an unsigned type.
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
       // Checked here, once, because the idle text is shown as it was given.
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
       // An empty string in PeerOptions means that the option was not given, so an empty value has
       // to be refused: taken, `--status-file ""` would look the same as no status file. The other
       // paths and --run's program follow the same rule.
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
    {"--run-on-change", "",
     [](std::string_view, PeerOptions* o, std::string*) {
       return o->run_on_change = true;
     },
     "",
     "run PROGRAM also when the track pauses or plays on,\n"
     "as its player's record says (Linux)",
     true},
    {"--notify", "",
     [](std::string_view, PeerOptions* o, std::string*) {
       return o->notify = true;
     },
     "", "a desktop notification for each report (Linux)", true},
    {"--cover-file", "PATH",
     [](std::string_view v, PeerOptions* o, std::string* err) {
       if (v.empty()) *err = "no path";
       o->cover_file = v;
       return !v.empty();
     },
     "",
     "keep the shown track's cover picture in PATH: its\n"
     "file's own, else one in its folder, else the player's;\n"
     "the idle cover while nothing plays (Linux)",
     true},
    {"--idle-cover", "FILE",
     [](std::string_view v, PeerOptions* o, std::string* err) {
       if (v.empty()) *err = "no file";
       o->idle_cover = v;
       return !v.empty();
     },
     "",
     "the picture in the cover file when there is none\n"
     "(default: one transparent pixel) (Linux)",
     true},
    {"--fetch-covers", "",
     [](std::string_view, PeerOptions* o, std::string*) {
       return o->fetch_covers = true;
     },
     "",
     "fetch a player's http:// or https:// cover for the\n"
     "cover file; without it such a cover is none (Linux)",
     true},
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
       // Set only when the address parsed. Conflict and the --http-page rule go by this flag and
       // not by the contents of o->http, where a port of 0 is a valid choice.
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
       // Success is read from *err, not from ParseBarKind's result, so *err must be empty when
       // this parser is called.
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
  // The order of the tests decides which message is shown when several apply; the first one found
  // is the only one given. The tests down to --http-page hold for a peer and a listener alike, the
  // rest for a listener.
  if (o.bar_given && !o.watch) return "--as: only with --watch";
  if (o.run_on_change && o.run_program.empty())
    return "--run-on-change: only with --run";
  // Either option alone is enough for a refusal: `--fetch-covers` without `--cover-file` stops
  // here, as a fetched picture would have no file to go to.
  if (o.cover_file.empty() && (!o.idle_cover.empty() || o.fetch_covers))
    return "--idle-cover and --fetch-covers: only with --cover-file";
  if (!o.http_page.empty() && !o.http_given)
    return "--http-page: only with --http";
  if (!o.watch) return nullptr;
  // --run-on-change, --idle-cover and --fetch-covers need no mention: the tests above let them
  // through only beside --run or --cover-file, which are refused here. So `--watch --cover-file
  // a.png --fetch-covers` ends with this message.
  if (o.once || !o.status_file.empty() || !o.run_program.empty() || o.notify ||
      o.expire || !o.cover_file.empty())
    return "--watch: --once, --status-file, --run, --notify, --expire and "
           "--cover-file belong to the peer, not to a listener";
  if (o.http_given) return "--http: the peer's, not a listener's";
  return nullptr;
}

constexpr char kHelpHead[] =
    "usage: quillvane-peer [OPTION]...\n"
    "       quillvane-peer --watch [--as BAR] [--format TEMPLATE]\n"
    "                      [--max-chars N] [--idle-text TEXT]\n"
    "\nThe desk peer: takes dde.qorlak on the session bus and shows each\n"
    "report that quillvane pokes. With no option, it prints each poked\n"
    "line as it came.\n";

}  // namespace

// Options are read one by one by the table's parsers, then checked together by Conflict, since a
// pair such as --as and --watch may come in either order. *options may be partly or wholly filled
// even when the result is a refusal.
int ReadPeerCommandLine(int argc, char** argv, PeerSystem system,
                        PeerOptions* options) {
  std::string err;
  // The default template goes in first, so that options->text can be used without --format; a
  // --format on the command line then replaces it.
  if (!options->text.Parse(kDefaultTemplate, &err)) return 1;
  // Put together at run time because the names of the bars come from BarKindNames(), so that the
  // help and --as's error list the same ones. The string must outlive `program`, which is made
  // from it.
  const std::string help_foot =
      "\nThe bars: " + BarKindNames() +
      ".\n"
      "Every option, the sinks and the D-Bus interface: quillvane-peer(1).\n";
  const ProgramText program = {"quillvane-peer", QUILLVANE_VERSION, kHelpHead,
                               help_foot, system == PeerSystem::kLinux};
  int status = ReadOptions(argc, argv, program, kOptions, options, &err);
  // Conflict is asked only when the peer would start (below 0). After --help or a refused option
  // the status already stands, and a second complaint would hide the first.
  const char* conflict = status < 0 ? Conflict(*options) : nullptr;
  if (conflict) {
    err = conflict;
    status = 2;
  }
  // Both kinds of refusal, ReadOptions' own and Conflict's, meet here with status 2 and their text
  // in err, so one line is logged for either.
  if (status == 2) Log(err);
  return status;
}
