#ifndef QUILLVANE_RUN_REPORT_H_
#define QUILLVANE_RUN_REPORT_H_

#include <string>

// The one line handed to the peer, built from the five field texts (title,
// artist, kbit/s, Hz, seconds): the tag form when both title and artist are
// there, else the file form, which names the file by the argument text.
// Nothing is quoted: a ';' inside a field goes out as it is.
std::string MakeReportText(const std::string& argument,
                           const std::string (&fields)[5]);

#endif  // QUILLVANE_RUN_REPORT_H_
