// SPDX-License-Identifier: MIT
#include "analysis/tag_reader.h"

#include <string>
#include <string_view>

#include "analysis/reader_toolbox.h"
#include "analysis/track_record.h"

namespace {

constexpr size_t kTagWindow = 256;

// The ID3v1 tag proper is the last 128 bytes, so a well-formed file has its
// "TAG" at this 0-based index of the window.
constexpr size_t kTagStart = 128;

// Text fields, as 0-based offsets from the "T" of "TAG" and widths. The
// comment stops short of byte 126, which an ID3v1.1 tag uses for the track
// number; its zero byte 125 stays in the comment.
struct TagField {
  std::string TrackInfo::*field;
  size_t offset;
  size_t width;
};
constexpr TagField kTagFields[] = {
    {&TrackInfo::Title, 3, 30},    {&TrackInfo::Artist, 33, 30},
    {&TrackInfo::Album, 63, 30},   {&TrackInfo::Year, 93, 4},
    {&TrackInfo::Comment, 97, 29}, {&TrackInfo::TrackNo, 126, 1},
};
constexpr size_t kGenreOffset = 127;
constexpr int16_t kNoGenre = 255;

// Where the tag starts in the window, or npos. The first "tag" in any letter
// case counts, wherever it is, except that an exact "TAG" at the proper place
// wins: an APEv2 tag in front of the ID3v1 tag ends in the footer
// "APETAGEX", whose letters would otherwise be taken as the tag's start.
size_t FindTag(std::string_view window) {
  if (window.substr(kTagStart, 3) == "TAG") return kTagStart;
  for (size_t i = 0; i + 3 <= window.size(); ++i)
    if (StartsCaseBlind(window.substr(i), "tag")) return i;
  return std::string_view::npos;
}

// A field may run past the window when the tag starts early; it is cut there.
std::string_view Cut(std::string_view window, size_t pos, size_t width) {
  return pos >= window.size() ? std::string_view() : window.substr(pos, width);
}

// Writes the tag fields from the tag at `p` of `window`, or when `p` is
// npos, the values that mean there is none.
void WriteTag(std::string_view window, size_t p) {
  if (p == std::string_view::npos) {
    Track.HasTag = 0;
    for (const TagField& f : kTagFields) (Track.*f.field).clear();
    Track.Genre = kNoGenre;
    return;
  }
  Track.HasTag = -1;
  for (const TagField& f : kTagFields)
    Track.*f.field = TrimBlanks(Cut(window, p + f.offset, f.width));
  // A blank genre byte is the code 32 like any other; a tag that starts so
  // late that its genre byte is past the window has no genre.
  std::string_view genre = Cut(window, p + kGenreOffset, 1);
  Track.Genre = genre.empty() ? kNoGenre : static_cast<uint8_t>(genre[0]);
}

}  // namespace

void ReadTag(StreamFile* file, uint64_t size) {
  char bytes[kTagWindow] = {};
  file->ReadAt(size - kTagWindow, bytes, kTagWindow);
  std::string_view window(bytes, kTagWindow);
  WriteTag(window, FindTag(window));
}

void ReadTagProper(std::string_view last) {
  WriteTag(last, last.substr(0, 3) == "TAG" ? 0 : std::string_view::npos);
}
