// SPDX-License-Identifier: MIT
#include "analysis/audio_format.h"

#include <limits>
#include <string>

#include "analysis/byte_order.h"
#include "analysis/flac_reader.h"
#include "analysis/reader_toolbox.h"
#include "analysis/frame_header.h"
#include "analysis/mp4_reader.h"
#include "analysis/ogg_reader.h"
#include "analysis/tag_reader.h"

namespace {

// The tags that may follow the audio: ID3v1, the last 128 bytes when they
// start "TAG", and an APEv2 tag before it or at the end, known by its
// 32-byte footer: "APETAGEX", version, the tag's size with the footer but
// without the header, the item count, flags (bit 31: a header is there
// too), 8 reserved bytes; little-endian numbers.
constexpr size_t kId3v1Size = 128;
constexpr size_t kApeFooterSize = 32;
constexpr size_t kTailSize = kId3v1Size + kApeFooterSize;
constexpr uint32_t kApeHasHeader = 0x80000000u;

// Where the audio of a file of `size` bytes whose last bytes are `tail`
// ends, before its trailing tags; never before `start`.
uint64_t AudioEnd(std::string_view tail, uint64_t size, uint64_t start) {
  uint64_t end = size;
  size_t footer = tail.size() - kApeFooterSize;
  if (tail.substr(tail.size() - kId3v1Size, 3) == "TAG") {
    end -= kId3v1Size;
    footer -= kId3v1Size;
  }
  if (tail.substr(footer, 8) == "APETAGEX") {
    const uint8_t* f = Data(tail) + footer;
    uint64_t tag = uint64_t{Le32(f + 12)};
    if (Le32(f + 20) & kApeHasHeader) tag += kApeFooterSize;
    if (tag >= kApeFooterSize && tag <= end - start) end -= tag;
  }
  return end < start ? start : end;
}

// The report's figures: the length in whole seconds, and the rate of the
// audio bytes over the exact length, rounded as for MP3. A figure that has
// no value, or does not fit its field, leaves all three at 0.
void SetFigures(const FormatFigures& f, TrackExtras* extras) {
  if (f.frequency == 0 || f.duration == 0 || f.time_scale == 0) return;
  double seconds =
      static_cast<double>(f.duration) / static_cast<double>(f.time_scale);
  double rate = static_cast<double>(f.audio_bytes) * 8 / seconds / 1000;
  int32_t length;
  if (!WholePart(seconds, &length) ||
      f.frequency > uint32_t{std::numeric_limits<int32_t>::max()} ||
      !(rate < std::numeric_limits<int16_t>::max() + 0.5))
    return;
  extras->bitrate = static_cast<int16_t>(RoundHalfEven(rate));
  extras->frequency = static_cast<int32_t>(f.frequency);
  extras->length = length;
}

}  // namespace

bool ReadOtherFormat(StreamFile* file, uint64_t start, std::string_view head,
                     bool wantTag, Id3v2Texts* id3v2, TrackExtras* extras) {
  using Reader = bool (*)(StreamFile*, const FormatSpan&, FormatFigures*);
  uint64_t size = file->Size();
  Reader reader;
  if (IsFlac(head))
    reader = ReadFlac;
  else if (IsOgg(head))
    reader = ReadOgg;
  else if (IsMp4(head, size - start))
    reader = ReadMp4;
  else
    return false;

  // Files shorter than the tail are not analysed at all.
  std::string tail = ReadBytes(file, size - kTailSize, kTailSize);
  if (tail.size() < kTailSize) return false;
  FormatSpan span{start, AudioEnd(tail, size, start), head};
  FormatFigures figures;
  if (!reader(file, span, &figures)) return false;
  KeepPair(&figures.title, &figures.artist);

  extras->other_format = true;
  extras->title = figures.title;
  extras->artist = figures.artist;
  SetFigures(figures, extras);
  if (!wantTag) return true;
  // Their ID3 tags are a tagger's afterthought, and the leading one is the
  // newer kind: ID3v2 comes before ID3v1, the reverse of MP3's order.
  if (extras->title.bytes.empty())
    id3v2->Find(file, &extras->title, &extras->artist);
  ReadTagProper(std::string_view(tail).substr(kApeFooterSize));
  return true;
}
