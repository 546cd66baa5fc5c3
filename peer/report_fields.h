// SPDX-License-Identifier: MIT
// A report as the peer's sinks read it: the poked line split into its
// fields once, with every field made safe to show.
#ifndef QUILLVANE_PEER_REPORT_FIELDS_H_
#define QUILLVANE_PEER_REPORT_FIELDS_H_

#include <cstddef>
#include <string>
#include <string_view>

struct ReportFields {
  std::string title;
  std::string artist;
  std::string kbps;
  std::string hz;
  std::string seconds;
  std::string path;
  std::string file;  // the path's last part
  std::string form;  // "id3", "file", or empty for a line in neither form
  std::string line;  // the whole line
  // What a player's record adds (peer/desk.h); empty for a line alone, and
  // each empty while unknown. The position and what remains are whole
  // seconds, as `seconds` is.
  std::string album = {};
  std::string player = {};
  std::string status = {};  // "playing" or "paused"
  std::string position = {};
  std::string remaining = {};
  // The cover file's path (--cover-file); empty without one.
  std::string cover = {};
};

// The characters that end a path's folder part: "/" on Linux, both slashes
// on Windows.
//
// Fills *fields from a poked line. Any program on the bus may poke, so each
// field is first made valid UTF-8 (U+FFFD for a bad byte) in which a control
// character, U+2028 and U+2029 are "?", as quillvane sends them. Returns
// false for a line in neither report form, which then fills only `line`.
bool ParseReport(std::string_view poked, std::string_view path_separators,
                 ReportFields* fields);

// The most characters of any one field that a sink shows, and what
// --max-chars is when not given or given higher. No title reaches it, nor
// any path the system can open (PATH_MAX is 4096 bytes), so it never cuts
// a real report; it keeps every line to a bar and every notification from
// growing with a poke, which any program on the bus may send.
inline constexpr size_t kMaxChars = 4096;

// `fields` as the sinks show them: the title, the artist, the path and the
// file's name cut to `max_chars` characters, and each figure to kMaxChars.
// `line` is made again of the fields, so that a report still parses with
// the same fields; a line in neither form is cut as a text is.
ReportFields CutFields(const ReportFields& fields, size_t max_chars);

// Whether a figure says something: 0 is what quillvane sends for a figure
// it does not know, such as a stream's length.
bool IsKnownFigure(std::string_view figure);

#endif  // QUILLVANE_PEER_REPORT_FIELDS_H_
