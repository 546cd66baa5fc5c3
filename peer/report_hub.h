// SPDX-License-Identifier: MIT
// The peer's one place for reports: each poke is parsed once, its text
// made once, and handed to every sink.
#ifndef QUILLVANE_PEER_REPORT_HUB_H_
#define QUILLVANE_PEER_REPORT_HUB_H_

#include <memory>
#include <string_view>
#include <vector>

#include "peer/command_line.h"
#include "peer/report_sink.h"

class ReportHub {
 public:
  // `path_separators` as ParseReport takes them.
  ReportHub(const PeerOptions& options, std::string_view path_separators)
      : options_(options), path_separators_(path_separators) {}

  void AddSink(std::unique_ptr<ReportSink> sink) {
    sinks_.push_back(std::move(sink));
  }

  // Parses a poked text and hands the report to every sink. A text in
  // neither report form is logged and goes on as text. `utf8` is the
  // poked text in UTF-8, where it came in another character set.
  void Take(std::string_view poked, std::string_view utf8);
  void Take(std::string_view poked) { Take(poked, poked); }

  // Hands the idle text to every sink: the last report's track has
  // surely ended (--expire).
  void Expire();

 private:
  const PeerOptions& options_;
  std::string_view path_separators_;
  std::vector<std::unique_ptr<ReportSink>> sinks_;
};

// Standard output: the text with --format, else each poked text as it
// came, one line each, flushed.
class StandardOutputSink : public ReportSink {
 public:
  explicit StandardOutputSink(bool formatted) : formatted_(formatted) {}
  void Take(const Report& report) override;
  // With --format, the idle text as a line of its own.
  void TakeIdle(std::string_view idle_text) override;

 private:
  bool formatted_;
};

#endif  // QUILLVANE_PEER_REPORT_HUB_H_
