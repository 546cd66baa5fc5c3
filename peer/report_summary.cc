// SPDX-License-Identifier: MIT
#include "peer/report_summary.h"

#include "peer/text_template.h"

// Builds short texts from a report's fields, and both functions return an empty string when those
// fields offer nothing to show.
std::string ReportSummary(const ReportFields& fields) {
  if (!fields.title.empty()) return fields.title;
  if (!fields.file.empty()) return fields.file;
  // A report in a known form with neither title nor file name gives nothing rather than its raw
  // line.
  return fields.form.empty() ? fields.line : std::string();
}

std::string ReportFigures(const ReportFields& fields) {
  std::string figures;
  auto add = [&figures](const std::string& figure) {
    if (!figures.empty()) figures += " · ";
    figures += figure;
  };
  if (IsKnownFigure(fields.kbps)) add(fields.kbps + " kbit/s");
  if (IsKnownFigure(fields.hz)) add(fields.hz + " Hz");
  if (IsKnownFigure(fields.seconds)) add(DurationText(fields.seconds));
  return figures;
}
