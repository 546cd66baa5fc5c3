// SPDX-License-Identifier: MIT
// The lines a listener prints for each bar.
#ifndef QUILLVANE_PEER_BAR_LINES_H_
#define QUILLVANE_PEER_BAR_LINES_H_

#include <string>
#include <string_view>

#include "peer/report_fields.h"

enum class BarKind { kText, kWaybar, kI3blocks, kPolybar };

// The kind named by --as ("text", "waybar", "i3blocks", "polybar"); false
// for any other name.
bool ParseBarKind(std::string_view name, BarKind* kind);

// The names ParseBarKind knows, "text, waybar, i3blocks, polybar".
std::string BarKindNames();

// One line for the bar, without its line break. `text` is the template's
// text for `fields`, or with `fields` null the idle text; `fields` are cut
// as CutFields cuts them, and so is every part made of them. Each kind
// escapes what its bar parses, after the cut, so that no cut falls inside
// an escape: Waybar's JSON holds Pango markup, i3blocks's holds no escape,
// polybar's line carries no "%{".
std::string BarLine(BarKind kind, const ReportFields* fields,
                    std::string_view text);

#endif  // QUILLVANE_PEER_BAR_LINES_H_
