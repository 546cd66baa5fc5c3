// SPDX-License-Identifier: MIT
// Arbitrary bytes as an audio file, through the whole analysis: MP3, FLAC,
// Ogg and MP4, seeded with the files of tests/data. Each input is analysed
// three times: as it is; spread over a sparse file of 256 MiB to 16 GiB
// with its last 256 bytes at the end, so that the sizes the figures are
// worked out from reach far past 32 bits; and as the frames of an ID3v2 tag
// in front of an MPEG frame, whose version and flags its first two bytes
// give.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "analysis/track_info.h"
#include "fuzz/scratch_file.h"
#include "text/utf8.h"

namespace {

constexpr size_t kTailBytes = 256;
constexpr uint64_t kLargeSizes[] = {uint64_t{1} << 28, uint64_t{1} << 31,
                                    (uint64_t{1} << 32) + 1, uint64_t{1} << 34};

void Put(int fd, const void* data, size_t size, uint64_t offset) {
  if (size > 0 && pwrite(fd, data, size, static_cast<off_t>(offset)) !=
                      static_cast<ssize_t>(size))
    std::abort();
}

// A title or an artist from a tag other than ID3v1: text up to a NUL and
// without trailing blanks, in UTF-8 unless it is single-byte text.
bool IsTagText(const TagText& text) {
  const std::string& s = text.bytes;
  if (s.empty() || s.back() == ' ' || s.find('\0') != std::string::npos)
    return false;
  if (text.single_byte) return true;
  for (size_t i = 0; i < s.size();) {
    char32_t c;
    size_t n = DecodeUtf8(s, i, &c);
    if (n == 0 || IsSurrogate(c)) return false;
    i += n;
  }
  return true;
}

// What must hold after any file that can be opened: it is reported as read.
// An MPEG file's figures are all zero or those of MPEG-1 Layer III: a legal
// rate (a table rate, or a VBR mean within 16 to 640 kbit/s), a legal sample
// rate and a length that is not negative, with the header fields there all
// together. Another format leaves the header fields as they were, and its
// figures are all zero or a rate, a sample rate and a length none of which
// is negative.
// Its texts from other tags are both absent, or both there.
void Analyse(const std::string& path) {
  Track = TrackInfo{};
  TrackExtras extras;
  std::string err;
  if (!GetTrackInfo(path, true, true, &extras, &err)) std::abort();
  if (extras.title.bytes.empty() != extras.artist.bytes.empty()) std::abort();
  if (!extras.title.bytes.empty() &&
      (!IsTagText(extras.title) || !IsTagText(extras.artist)))
    std::abort();
  if (extras.other_format) {
    if (Track.Frequency != 0 || Track.Bitrate != 0 || Track.Length != 0 ||
        !Track.Mode.empty() || Track.Version != 0 || Track.IsVbr != 0)
      std::abort();
    bool figures = extras.frequency != 0;
    if (extras.bitrate < 0 || extras.length < 0 || extras.frequency < 0 ||
        (!figures && (extras.bitrate != 0 || extras.length != 0)))
      std::abort();
    return;
  }
  if (extras.bitrate != 0 || extras.frequency != 0 || extras.length != 0)
    std::abort();
  bool decoded = Track.Frequency != 0;
  if (!decoded && (Track.Bitrate != 0 || Track.Length != 0)) std::abort();
  if (decoded &&
      (Track.Version != 1 || Track.Layer != 3 || Track.Bitrate < 16 ||
       Track.Bitrate > 640 || Track.Length < 0 ||
       (Track.Frequency != 32000 && Track.Frequency != 44100 &&
        Track.Frequency != 48000)))
    std::abort();
  if (decoded != !Track.Mode.empty() || decoded != !Track.Crc.empty() ||
      decoded != (Track.Version != 0))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch(".mp3");
  if (ftruncate(scratch.fd, 0) != 0) std::abort();
  Put(scratch.fd, data, size, 0);
  Analyse(scratch.path);

  if (size >= kTailBytes) {
    uint64_t large = kLargeSizes[size % std::size(kLargeSizes)];
    if (ftruncate(scratch.fd, 0) != 0) std::abort();
    Put(scratch.fd, data, size - kTailBytes, 0);
    Put(scratch.fd, data + size - kTailBytes, kTailBytes, large - kTailBytes);
    Analyse(scratch.path);
  }

  if (size >= 2) {
    // A syncsafe size that covers the frames, then a frame and the header
    // that confirms it.
    uint32_t body = static_cast<uint32_t>(size - 2) & 0x0FFFFFFF;
    const uint8_t header[10] = {'I',
                                'D',
                                '3',
                                static_cast<uint8_t>(2 + data[0] % 3),
                                0,
                                data[1],
                                static_cast<uint8_t>(body >> 21 & 0x7F),
                                static_cast<uint8_t>(body >> 14 & 0x7F),
                                static_cast<uint8_t>(body >> 7 & 0x7F),
                                static_cast<uint8_t>(body & 0x7F)};
    std::string frame(417, '\0');
    frame.replace(0, 4, "\xFF\xFB\x90\x64");
    frame += "\xFF\xFB\x90\x64";
    if (ftruncate(scratch.fd, 0) != 0) std::abort();
    Put(scratch.fd, header, sizeof header, 0);
    Put(scratch.fd, data + 2, size - 2, sizeof header);
    Put(scratch.fd, frame.data(), frame.size(), sizeof header + size - 2);
    Analyse(scratch.path);
  }
  return 0;
}
