// SPDX-License-Identifier: MIT
#include "peer/report_hub.h"

#include <charconv>

#include "peer/output.h"
#include "text/message_line.h"

void ReportHub::Take(std::string_view poked, std::string_view utf8) {
  ReportFields parsed;
  if (!ParseReport(utf8, path_separators_, &parsed) && !options_.PlainLines())
    Log("a poke in neither report form, kept as text: " +
        MessageLineText(utf8));
  Report report;
  report.fields = CutFields(parsed, options_.max_chars);
  report.line = options_.max_chars == kMaxChars
                    ? report.fields.line
                    : CutFields(parsed, kMaxChars).line;
  // The same text as from the whole fields: each field is cut at or past
  // the place where the text's own cut falls.
  report.text = options_.text.Render(report.fields, options_.max_chars);
  // The poked text lives only for the poke's call.
  report.poked = poked;
  for (auto& sink : sinks_) sink->Take(report);
  report.poked = {};
  current_ = std::move(report);
}

void ReportHub::Expire() {
  for (auto& sink : sinks_) sink->TakeIdle(options_.idle_text);
  current_.reset();
}

bool ExpiryDelay(const ReportFields& fields, uint64_t* usec) {
  // A player may play a track past the length its header gives, and a
  // report comes only at a track's start: the grace keeps the text up
  // through a slow start or a short pause.
  constexpr uint64_t kGraceSeconds = 30;
  constexpr uint64_t kMaxSeconds = UINT64_MAX / 1000000 - kGraceSeconds;
  const std::string& s = fields.seconds;
  uint64_t seconds = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), seconds);
  // A length of 0 is none known, as a stream's: it stays until the next
  // track.
  if (!IsKnownFigure(s) || end != s.data() + s.size()) return false;
  if (ec == std::errc::result_out_of_range || seconds > kMaxSeconds)
    seconds = kMaxSeconds;
  *usec = (seconds + kGraceSeconds) * 1000000;
  return true;
}

void StandardOutputSink::TakeIdle(std::string_view idle_text) {
  if (formatted_) WriteReportLine(idle_text);
}

void StandardOutputSink::Take(const Report& report) {
  WriteReportLine(formatted_ ? std::string_view(report.text) : report.poked);
}
