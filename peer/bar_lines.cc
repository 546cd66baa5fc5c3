// SPDX-License-Identifier: MIT
#include "peer/bar_lines.h"

#include "peer/bar_escapes.h"
#include "peer/report_summary.h"

namespace {

// Turns a report, or the idle text, into the line a status bar reads. BarLine chooses by kind: the
// Waybar and i3blocks forms are JSON put together by hand, so each text passes through an escaper
// first, while polybar and plain text get the text itself. One table gives both the names that are
// parsed and the names that are listed, so the two agree.
struct BarName {
  std::string_view name;
  BarKind kind;
};
constexpr BarName kBarNames[] = {
    {"text", BarKind::kText},
    {"waybar", BarKind::kWaybar},
    {"i3blocks", BarKind::kI3blocks},
    {"polybar", BarKind::kPolybar},
};

// An empty part adds no separator either: "a", "" and "b" with ", " between give "a, b".
void AddPart(std::string_view part, std::string_view between,
             std::string* out) {
  if (part.empty()) return;
  if (!out->empty()) *out += between;
  *out += part;
}

// Every field, a line each: what Waybar shows on hovering.
std::string Tooltip(const ReportFields& fields) {
  std::string tooltip;
  AddPart(ReportSummary(fields), "\n", &tooltip);
  AddPart(fields.artist, "\n", &tooltip);
  AddPart(fields.album, "\n", &tooltip);
  AddPart(ReportFigures(fields), "\n", &tooltip);
  AddPart(fields.path, "\n", &tooltip);
  // Begins with the player so that the status joins on the same line: "P" and "paused" give "P,
  // paused", and either one alone has no comma.
  std::string playback = fields.player;
  AddPart(fields.status, ", ", &playback);
  AddPart(playback, "\n", &tooltip);
  return tooltip;
}

std::string WaybarLine(const ReportFields* fields, std::string_view text) {
  // The class and alt are for the style sheet and format-icons: the form,
  // "idle" when nothing plays, "other" for a line in neither form.
  std::string_view state = "idle";
  if (fields) state = fields->form;
  if (fields && state.empty()) state = "other";
  std::string tooltip = fields ? Tooltip(*fields) : std::string(text);
  // Waybar takes a list of classes: a paused track keeps its form's.
  std::string classes = JsonString(state);
  std::string_view alt = state;
  if (fields && fields->status == "paused") {
    // JsonString has already put the quotes on, so "other" becomes ["other","paused"]. The alt is
    // a single string, so there "paused" takes the form's place.
    classes = "[" + classes + ",\"paused\"]";
    alt = "paused";
  }
  // Markup first, JSON second: the other way round, JSON's own quotes would turn into entities.
  return "{\"text\":" + JsonString(PangoEscaped(text)) +
         ",\"tooltip\":" + JsonString(PangoEscaped(tooltip)) +
         ",\"class\":" + classes + ",\"alt\":" + JsonString(alt) + "}";
}

std::string I3blocksLine(const ReportFields* fields, std::string_view text) {
  std::string short_text = fields ? ReportSummary(*fields) : std::string(text);
  // I3blocksSafe returns contents only, so the quotes are written here.
  return "{\"full_text\":\"" + I3blocksSafe(text) + "\",\"short_text\":\"" +
         I3blocksSafe(short_text) + "\"}";
}

}  // namespace

bool ParseBarKind(std::string_view name, BarKind* kind) {
  for (const BarName& bar : kBarNames) {
    // With no match `*kind` is left as it was.
    if (bar.name == name) {
      *kind = bar.kind;
      return true;
    }
  }
  return false;
}

std::string BarKindNames() {
  std::string names;
  for (const BarName& bar : kBarNames) AddPart(bar.name, ", ", &names);
  return names;
}

std::string BarLine(BarKind kind, const ReportFields* fields,
                    std::string_view text) {
  switch (kind) {
    case BarKind::kWaybar:
      return WaybarLine(fields, text);
    case BarKind::kI3blocks:
      return I3blocksLine(fields, text);
    case BarKind::kPolybar:
      return PolybarSafe(text);
    case BarKind::kText:
      break;
  }
  return std::string(text);
}
