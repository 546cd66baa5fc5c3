// SPDX-License-Identifier: MIT
// The reference peer's command line, the same on every system.
#ifndef QUILLVANE_PEER_COMMAND_LINE_H_
#define QUILLVANE_PEER_COMMAND_LINE_H_

#include <cstddef>
#include <string>

#include "peer/bar_lines.h"
#include "peer/http_address.h"
#include "peer/text_template.h"

struct PeerOptions {
  bool once = false;
  // With --format standard output shows the text; without, each poked line
  // as it came.
  bool format_given = false;
  TextTemplate text;
  size_t max_chars = kMaxChars;
  std::string idle_text;
  std::string status_file;     // empty: none
  std::string run_program;     // empty: none
  bool run_on_change = false;  // --run also for a change of status
  bool notify = false;
  std::string cover_file;  // empty: none
  std::string idle_cover;  // empty: the built-in one
  bool fetch_covers = false;
  // Back to the idle text once the track's length and 30 seconds have
  // passed with no new report.
  bool expire = false;
  // A listener of a running peer, printing for this bar.
  bool watch = false;
  bool bar_given = false;
  BarKind bar = BarKind::kText;
  // --http: the page, its JSON and the cover on loopback.
  bool http_given = false;
  HttpAddress http;
  std::string http_page;  // empty: the page built in

  // Nothing but the poked lines on standard output, as the peer has always
  // printed them, and nothing said about a poke in neither report form.
  bool PlainLines() const {
    return !format_given && status_file.empty() && run_program.empty() &&
           !notify && !expire && cover_file.empty();
  }
};

// The system whose peer reads the command line: the Windows peer refuses
// the options that only the Linux peer has.
enum class PeerSystem { kLinux, kWindows };

// Reads the options into *options. Returns -1 when the peer is to start, or
// the exit status when the command line has been answered (--help,
// --version) or refused, with its one line on standard error.
int ReadPeerCommandLine(int argc, char** argv, PeerSystem system,
                        PeerOptions* options);

#endif  // QUILLVANE_PEER_COMMAND_LINE_H_
