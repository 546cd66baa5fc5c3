// SPDX-License-Identifier: MIT
// Where the peer's reports go: standard output, a file, a program, the
// desktop. The peer holds a list of sinks and hands each report to every
// one of them in turn.
#ifndef QUILLVANE_PEER_REPORT_SINK_H_
#define QUILLVANE_PEER_REPORT_SINK_H_

#include <optional>
#include <string>
#include <string_view>

#include "peer/playback_record.h"
#include "peer/report_fields.h"

struct Report {
  // The poked bytes exactly as they came, for standard output without
  // --format alone: every other sink reads the filtered fields.
  std::string_view poked;
  // As CutFields gives them for --max-chars: every sink shows these, so
  // that none grows with what a poke sends.
  ReportFields fields;
  std::string text;  // from the template, cut to --max-chars
  // The report line with each field cut to kMaxChars alone, for the
  // listeners, which cut to a --max-chars of their own.
  std::string line;
  // The path cut to kMaxChars alone, for --run's QUILLVANE_PATH: a program
  // opens it, and a path cut to --max-chars names no file.
  std::string path;
  // What the player's record says of the track's playback; none for a
  // line that came with no record. `fields` show it at the time of the
  // text.
  std::optional<Playback> playback;
};

class ReportSink {
 public:
  virtual ~ReportSink() = default;
  // Called once per poke, in order. It must not wait on anything outside
  // the peer: the poker waits for the reply.
  virtual void Take(const Report& report) = 0;
  // The last track's time has run out (--expire): show what shows when
  // nothing plays. `idle_text` is --idle-text.
  virtual void TakeIdle(std::string_view /*idle_text*/) {}
  // The track that shows is the same, but its record changed (its status,
  // position or rate), or the text of its position moved on. A sink that
  // shows none of what changed does nothing.
  virtual void TakePlayback(const Report& /*report*/) {}
};

#endif  // QUILLVANE_PEER_REPORT_SINK_H_
