// SPDX-License-Identifier: MIT
// A poked line from any program on the bus, and a --format template,
// through the reference peer's parse and template, as every sink would get
// them. Whatever goes in: a template is taken or refused with one line; each
// field is one line of valid UTF-8; a line taken in a report form is made
// of its fields again; the text is one line of valid UTF-8, never longer
// than --max-chars; and each bar's line, as its bar reads it, is one line
// that shows that text: JSON that parses for Waybar and i3blocks, Pango
// markup with no bare "&" or "<" for Waybar and the notification's body,
// and no "%{" for polybar.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/utf8_reference.h"
#include "peer/bar_escapes.h"
#include "peer/bar_lines.h"
#include "peer/bus_sinks.h"
#include "peer/report_fields.h"
#include "peer/run_sink.h"
#include "peer/text_template.h"
#include "tests/bar_readers.h"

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

// What each sink gets from one report.
void CheckSinks(const ReportFields& fields, const std::string& text,
                size_t max_chars) {
  long length = OneLineLength(text);
  Require(length >= 0);
  Require(max_chars == 0 || length <= static_cast<long>(max_chars));
  for (const std::string& entry : RunEnvironment(fields))
    Require(IsOneLine(entry));

  std::map<std::string, std::string> object;
  std::string shown;
  for (const ReportFields* report :
       {&fields, static_cast<const ReportFields*>(nullptr)}) {
    std::string waybar = BarLine(BarKind::kWaybar, report, text);
    Require(IsOneLine(waybar));
    Require(bar_readers::ParseObject(waybar, &object));
    Require(bar_readers::PangoText(object["text"], &shown) && shown == text);
    Require(bar_readers::PangoText(object["tooltip"], &shown));

    std::string i3blocks = BarLine(BarKind::kI3blocks, report, text);
    Require(IsOneLine(i3blocks) && i3blocks.find('\\') == std::string::npos);
    Require(bar_readers::ParseObject(i3blocks, &object));
    Require(object["full_text"] == I3blocksSafe(text));

    std::string polybar = BarLine(BarKind::kPolybar, report, text);
    Require(IsOneLine(polybar) && polybar.find("%{") == std::string::npos);
  }
  Report report;
  report.fields = fields;
  report.text = text;
  NotificationText notification = NotificationFor(report);
  Require(IsOneLine(notification.summary));
  Require(bar_readers::PangoText(notification.body, &shown));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::string source = in.ConsumeRandomLengthString(96);
  size_t max_chars = in.ConsumeIntegralInRange<size_t>(0, 40);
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
  CheckSinks(fields, text.Render(fields, max_chars), max_chars);
  return 0;
}
