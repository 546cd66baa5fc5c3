// SPDX-License-Identifier: MIT
#include "peer/report_fields.h"

#include <algorithm>

#include "text/cut_to_chars.h"
#include "text/message_line.h"

namespace {

constexpr std::string_view kPrefix = "//Mp3.Msg ";

bool IsNumber(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(),
                                   [](char c) { return c >= '0' && c <= '9'; });
}

// Cuts the last field off *rest and returns it; false when *rest has no ';'.
bool TakeLastField(std::string_view* rest, std::string_view* field) {
  size_t cut = rest->rfind(';');
  if (cut == std::string_view::npos) return false;
  *field = rest->substr(cut + 1);
  *rest = rest->substr(0, cut);
  return true;
}

}  // namespace

bool ParseReport(std::string_view poked, std::string_view path_separators,
                 ReportFields* fields) {
  *fields = ReportFields{};
  // Filtered first: the controls and separators are single characters
  // and never ';', so the split below sees the same fields either way.
  fields->line.reserve(poked.size());
  AppendOneLine(poked, poked.size(), Noncharacters::kKept, &fields->line);
  std::string_view rest = fields->line;
  if (!rest.starts_with(kPrefix)) return false;
  rest.remove_prefix(kPrefix.size());

  // A title, an artist or a path may hold ';' itself, so the figures are
  // taken from the end.
  std::string_view figures[3];
  for (int i = 2; i >= 0; --i)
    if (!TakeLastField(&rest, &figures[i]) || !IsNumber(figures[i]))
      return false;

  ReportFields parsed;
  if (rest.starts_with("id3;")) {
    rest.remove_prefix(4);
    size_t cut = rest.find(';');
    if (cut == std::string_view::npos) return false;
    parsed.form = "id3";
    parsed.title = rest.substr(0, cut);
    parsed.artist = rest.substr(cut + 1);
  } else if (rest.starts_with("file;")) {
    rest.remove_prefix(5);
    parsed.form = "file";
    parsed.path = rest;
    size_t cut = rest.find_last_of(path_separators);
    parsed.file = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
  } else {
    return false;
  }
  parsed.kbps = figures[0];
  parsed.hz = figures[1];
  parsed.seconds = figures[2];
  parsed.line = std::move(fields->line);
  *fields = std::move(parsed);
  return true;
}

ReportFields CutFields(const ReportFields& fields, size_t max_chars) {
  ReportFields cut;
  cut.form = fields.form;
  cut.album = CutToChars(fields.album, max_chars);
  cut.player = CutToChars(fields.player, max_chars);
  cut.status = fields.status;
  cut.position = fields.position;
  cut.remaining = fields.remaining;
  // The user's own path, never cut: a cut path names no file.
  cut.cover = fields.cover;
  if (fields.form.empty()) {
    cut.line = CutToChars(fields.line, max_chars);
    return cut;
  }
  cut.title = CutToChars(fields.title, max_chars);
  cut.artist = CutToChars(fields.artist, max_chars);
  cut.path = CutToChars(fields.path, max_chars);
  cut.file = CutToChars(fields.file, max_chars);
  cut.kbps = CutToChars(fields.kbps, kMaxChars);
  cut.hz = CutToChars(fields.hz, kMaxChars);
  cut.seconds = CutToChars(fields.seconds, kMaxChars);
  // A cut title ends in "…", never in ';', so the title still ends at the
  // first ';'.
  cut.line = std::string(kPrefix) + cut.form + ";";
  if (cut.form == "id3")
    cut.line += cut.title + ";" + cut.artist;
  else
    cut.line += cut.path;
  cut.line += ";" + cut.kbps + ";" + cut.hz + ";" + cut.seconds;
  return cut;
}

bool IsKnownFigure(std::string_view figure) {
  return figure.find_first_not_of('0') != std::string_view::npos;
}
