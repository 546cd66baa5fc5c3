// SPDX-License-Identifier: MIT
#include "peer/report_hub.h"

#include "peer/output.h"
#include "text/message_line.h"

void ReportHub::Take(std::string_view poked, std::string_view utf8) {
  ReportFields parsed;
  bool parses = ParseReport(utf8, path_separators_, &parsed);
  parsed.cover = options_.cover_file;
  if (!parses && !options_.PlainLines())
    Log("a poke in neither report form, kept as text: " +
        MessageLineText(utf8));
  Report report;
  report.fields = CutFields(parsed, options_.max_chars);
  if (options_.max_chars == kMaxChars) {
    report.line = report.fields.line;
    report.path = report.fields.path;
  } else {
    ReportFields bounded = CutFields(parsed, kMaxChars);
    report.line = std::move(bounded.line);
    report.path = std::move(bounded.path);
  }
  // The same text as from the whole fields: each field is cut at or past
  // the place where the text's own cut falls.
  report.text = options_.text.Render(report.fields, options_.max_chars);
  // The poked text lives only for the poke's call.
  report.poked = poked;
  for (auto& sink : sinks_) sink->Take(report);
}

void ReportHub::Expire() {
  for (auto& sink : sinks_) sink->TakeIdle(options_.idle_text);
}

void StandardOutputSink::TakeIdle(std::string_view idle_text) {
  if (formatted_) WriteReportLine(idle_text);
}

void StandardOutputSink::Take(const Report& report) {
  WriteReportLine(formatted_ ? std::string_view(report.text) : report.poked);
}
