// SPDX-License-Identifier: MIT
#ifndef QUILLVANE_REPORT_REPORT_H_
#define QUILLVANE_REPORT_REPORT_H_

#include <string>

#include "report/text_field.h"

// The one line handed to the peer, built from the texts of the five result
// fields (title, artist, kbit/s, Hz, seconds) as they read back: the tag
// form when both title and artist are there, else the file form, which names
// the file by the argument text. Nothing is quoted: a ';' inside a field
// goes out as it is.
std::string MakeReportText(const std::string& argument,
                           const TextField (&fields)[5]);

#endif  // QUILLVANE_REPORT_REPORT_H_
