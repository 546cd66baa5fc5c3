// SPDX-License-Identifier: MIT
// A poked line from any program on the bus, and a --format template,
// through the reference peer's parse, template and hub, as every sink would
// get them. Whatever goes in: a template is taken or refused with one line;
// each field is one line of valid UTF-8; a line taken in a report form is
// made of its fields again; each field a sink shows is the field, or its
// start cut on a character and ended by "…", never longer than
// --max-chars (a figure than the fixed bound); the lines for the sinks and
// the listeners still parse as the fields they were cut to; the text is one
// line of valid UTF-8, never longer than --max-chars; and each bar's line,
// as its bar reads it, is one line that shows that text and whose every
// part keeps the bound: JSON that parses for Waybar and i3blocks, Pango
// markup with no bare "&" or "<" for Waybar and the notification's body,
// and no "%{" for polybar.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/utf8_reference.h"
#include "peer/bar_escapes.h"
#include "peer/bar_lines.h"
#include "peer/bus_sinks.h"
#include "peer/command_line.h"
#include "peer/report_fields.h"
#include "peer/report_hub.h"
#include "peer/report_summary.h"
#include "peer/run_sink.h"
#include "peer/text_template.h"
#include "tests/bar_readers.h"
#include "text/cut_to_chars.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

// Valid UTF-8 with no character that breaks a line; its length in code
// points, or -1.
long OneLineLength(std::string_view s) {
  std::vector<uint32_t> code_points;
  if (!DecodeReference(s, &code_points)) return -1;
  for (uint32_t c : code_points)
    if (BreaksReferenceLine(c)) return -1;
  return static_cast<long>(code_points.size());
}

bool IsOneLine(std::string_view s) { return OneLineLength(s) >= 0; }

bool IsNumber(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// `shown` is `whole`, or its start, on a character, then "…", in at most
// `max` characters.
bool IsCutOf(std::string_view shown, std::string_view whole, size_t max) {
  long length = OneLineLength(shown);
  if (length < 0 || static_cast<size_t>(length) > max) return false;
  if (shown == whole) return true;
  constexpr std::string_view kEllipsis = "…";
  return shown.ends_with(kEllipsis) &&
         whole.starts_with(shown.substr(0, shown.size() - kEllipsis.size()));
}

// Every line of a part made of several fields: each no longer than
// `max`, but the figures, which are cut to the bound alone.
bool LinesKeep(std::string_view part, size_t max, std::string_view figures) {
  for (size_t start = 0; start <= part.size();) {
    size_t end = std::min(part.find('\n', start), part.size());
    std::string_view line = part.substr(start, end - start);
    long length = OneLineLength(line);
    if (length < 0 || (static_cast<size_t>(length) > max && line != figures))
      return false;
    start = end + 1;
  }
  return true;
}

// A report line still parses to what it was made of.
bool GivesBack(const std::string& line, const ReportFields& cut,
               std::string_view separators) {
  ReportFields again;
  return ParseReport(line, separators, &again) && again.title == cut.title &&
         again.artist == cut.artist && again.path == cut.path &&
         again.kbps == cut.kbps && again.hz == cut.hz &&
         again.seconds == cut.seconds;
}

// Keeps the report a hub hands on.
class Keep : public ReportSink {
 public:
  void Take(const Report& report) override {
    kept = report;
    kept->poked = {};
  }
  std::optional<Report> kept;
};

// What each sink gets from one report, `whole` being the fields before any
// cut.
void CheckSinks(const Report& report, const ReportFields& whole,
                size_t max_chars, std::string_view separators) {
  const ReportFields& fields = report.fields;
  const std::string& text = report.text;
  long length = OneLineLength(text);
  Require(length >= 0 && static_cast<size_t>(length) <= max_chars);
  for (auto [shown, full] : {std::pair{&fields.title, &whole.title},
                             {&fields.artist, &whole.artist},
                             {&fields.path, &whole.path},
                             {&fields.file, &whole.file}})
    Require(IsCutOf(*shown, *full, max_chars));
  for (auto [shown, full] : {std::pair{&fields.kbps, &whole.kbps},
                             {&fields.hz, &whole.hz},
                             {&fields.seconds, &whole.seconds}})
    Require(IsCutOf(*shown, *full, kMaxChars));
  if (whole.form.empty()) {
    Require(IsCutOf(fields.line, whole.line, max_chars));
    Require(report.line == CutToChars(whole.line, kMaxChars));
  } else if (fields.kbps == whole.kbps && fields.hz == whole.hz &&
             fields.seconds == whole.seconds) {
    Require(GivesBack(fields.line, fields, separators));
    Require(GivesBack(report.line, CutFields(whole, kMaxChars), separators));
  }
  // The path a --run program opens keeps the bound alone.
  Require(IsCutOf(report.path, whole.path, kMaxChars));
  for (const std::string& entry : RunEnvironment(report))
    Require(IsOneLine(entry));

  const std::string figures = ReportFigures(fields);
  std::map<std::string, std::string> object;
  std::string shown;
  for (const ReportFields* bar_fields :
       {&fields, static_cast<const ReportFields*>(nullptr)}) {
    std::string waybar = BarLine(BarKind::kWaybar, bar_fields, text);
    Require(IsOneLine(waybar));
    Require(bar_readers::ParseObject(waybar, &object));
    Require(bar_readers::PangoText(object["text"], &shown) && shown == text);
    Require(bar_readers::PangoText(object["tooltip"], &shown));
    Require(LinesKeep(shown, max_chars, figures));

    std::string i3blocks = BarLine(BarKind::kI3blocks, bar_fields, text);
    Require(IsOneLine(i3blocks) && i3blocks.find('\\') == std::string::npos);
    Require(bar_readers::ParseObject(i3blocks, &object));
    Require(object["full_text"] == I3blocksSafe(text));
    // I3blocksSafe puts one character for each.
    long short_length = OneLineLength(object["short_text"]);
    Require(short_length >= 0 &&
            static_cast<size_t>(short_length) <= max_chars);

    std::string polybar = BarLine(BarKind::kPolybar, bar_fields, text);
    Require(IsOneLine(polybar) && polybar.find("%{") == std::string::npos);
  }
  NotificationText notification = NotificationFor(report);
  Require(LinesKeep(notification.summary, max_chars, ""));
  Require(bar_readers::PangoText(notification.body, &shown));
  Require(LinesKeep(shown, max_chars, figures));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  // The template's length from the input's end, as the numbers below
  // are: a short input then holds a poke too, and a template may hold any
  // byte.
  std::string source =
      in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(0, 96));
  // Small limits cut most; the fixed bound, only a long poke.
  size_t max_chars = in.ConsumeIntegralInRange<size_t>(1, 41);
  if (max_chars == 41) max_chars = kMaxChars;
  bool windows = in.ConsumeBool();
  std::string poked = in.ConsumeRemainingBytesAsString();

  TextTemplate text;
  std::string err;
  if (!text.Parse(source, &err)) {
    Require(!err.empty() && IsOneLine(err));
    Require(text.Parse(kDefaultTemplate, &err));
  }

  ReportFields fields;
  bool parsed = ParseReport(poked, windows ? "\\/" : "/", &fields);
  for (const std::string* field : {&fields.title, &fields.artist, &fields.kbps,
                                   &fields.hz, &fields.seconds, &fields.path,
                                   &fields.file, &fields.form, &fields.line})
    Require(IsOneLine(*field));
  if (parsed) {
    // The figures are numbers, and the fields give the line back.
    Require(IsNumber(fields.kbps) && IsNumber(fields.hz) &&
            IsNumber(fields.seconds));
    std::string rebuilt = "//Mp3.Msg " + fields.form + ";";
    if (fields.form == "id3") {
      Require(fields.title.find(';') == std::string::npos);
      rebuilt += fields.title + ";" + fields.artist;
    } else {
      Require(fields.form == "file");
      Require(fields.path.ends_with(fields.file));
      rebuilt += fields.path;
    }
    rebuilt += ";" + fields.kbps + ";" + fields.hz + ";" + fields.seconds;
    Require(rebuilt == fields.line);
  } else {
    Require(fields.form.empty() && fields.title.empty() &&
            fields.path.empty() && fields.kbps.empty());
  }

  PeerOptions options;
  options.text = text;
  options.max_chars = max_chars;
  std::string_view separators = windows ? "\\/" : "/";
  ReportHub hub(options, separators);
  auto keep = std::make_unique<Keep>();
  Keep* kept = keep.get();
  hub.AddSink(std::move(keep));
  hub.Take(poked);
  Require(kept->kept.has_value());
  CheckSinks(*kept->kept, fields, max_chars, separators);
  return 0;
}
