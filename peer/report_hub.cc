// SPDX-License-Identifier: MIT
#include "peer/report_hub.h"

#include <cstdio>

#include "text/message_line.h"

void ReportHub::Take(std::string_view poked, std::string_view utf8) {
  Report report;
  if (!ParseReport(utf8, path_separators_, &report.fields) &&
      !options_.PlainLines())
    std::fprintf(stderr,
                 "quillvane-peer: a poke in neither report form, kept as "
                 "text: %s\n",
                 MessageLineText(utf8).c_str());
  report.text = options_.text.Render(report.fields, options_.max_chars);
  // The poked text lives only for the poke's call.
  report.poked = poked;
  for (auto& sink : sinks_) sink->Take(report);
  report.poked = {};
  current_ = std::move(report);
}

void StandardOutputSink::Take(const Report& report) {
  if (formatted_) {
    std::printf("%s\n", report.text.c_str());
  } else {
    std::fwrite(report.poked.data(), 1, report.poked.size(), stdout);
    std::fputc('\n', stdout);
  }
  std::fflush(stdout);
}
