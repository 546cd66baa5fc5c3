// SPDX-License-Identifier: MIT
// The short texts of a report that a notification and a bar's tooltip are
// made of.
#ifndef QUILLVANE_PEER_REPORT_SUMMARY_H_
#define QUILLVANE_PEER_REPORT_SUMMARY_H_

#include <string>

#include "peer/report_fields.h"

// What names the track: the title, else the file's name, else the line.
std::string ReportSummary(const ReportFields& fields);

// "128 kbit/s · 44100 Hz · 4:10", leaving out the figures that are empty
// or 0 (unknown).
std::string ReportFigures(const ReportFields& fields);

#endif  // QUILLVANE_PEER_REPORT_SUMMARY_H_
