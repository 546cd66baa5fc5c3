// SPDX-License-Identifier: MIT
// Arbitrary bytes through the picture readers, as a file of their own and
// in three wrappings that reach each reader past its format's check: the
// frames of an ID3v2 tag (its version and flags from the first two bytes),
// the metadata blocks of a FLAC file, and the comments of an Opus stream's
// tag packet, laid over Ogg pages whose checksums hold.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "analysis/ogg_reader.h"
#include "analysis/picture_reader.h"
#include "fuzz/scratch_file.h"

namespace {

// Keeps what it is given; stops after `stop_after` pieces.
class Sink : public PictureSink {
 public:
  explicit Sink(int stop_after) : stop_after_(stop_after) {}
  bool Take(std::string_view piece) override {
    if (piece.empty() || piece.size() > kPictureChunk || stopped_) std::abort();
    if (pieces_++ == stop_after_) {
      stopped_ = true;
      return false;
    }
    bytes += piece;
    return true;
  }
  std::string bytes;

 private:
  int stop_after_;
  int pieces_ = 0;
  bool stopped_ = false;
};

// How a wrapping stores the picture: as it is, so that what the sink gets
// lies in the file; or decoded, never longer than what is stored.
enum class Stored { kPlain, kDecoded };

// What must hold for any file: the pieces are bounded and never empty, the
// picture is no larger than the bound nor the file, it is whole only when
// the reader says so and not empty then, a second read gives the same,
// and a sink that stops the copy makes it fail.
void Check(Scratch* scratch, const std::string& file, Stored stored) {
  scratch->Write(file);
  StreamFile stream;
  std::string err;
  if (!stream.Open(scratch->path, &err)) std::abort();
  Sink sink(-1);
  std::string why;
  bool ok = ReadPicture(&stream, &sink, &why);
  const std::string& got = sink.bytes;
  if (got.size() > kMaxPictureSize || got.size() > file.size()) std::abort();
  if (ok && (got.empty() || !why.empty())) std::abort();
  if (stored == Stored::kPlain && ok && file.find(got) == std::string::npos)
    std::abort();

  Sink again(-1);
  std::string why_again;
  if (ReadPicture(&stream, &again, &why_again) != ok || again.bytes != got ||
      why_again != why)
    std::abort();
  if (ok) {
    Sink stopping(0);
    if (ReadPicture(&stream, &stopping, &why) || !stopping.bytes.empty())
      std::abort();
  }
}

std::string LittleEndian32(uint32_t n) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>(n >> (8 * i));
  return s;
}

std::string BigEndian24(uint32_t n) {
  return std::string{static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                     static_cast<char>(n)};
}

// One Ogg page of stream 1 holding `segments` segments of `body`.
std::string OggPage(uint32_t sequence, uint8_t flags, std::string_view lacing,
                    std::string_view body) {
  std::string page = "OggS";
  page += '\0';
  page += static_cast<char>(flags);
  page += std::string(8, '\0') + LittleEndian32(1) + LittleEndian32(sequence) +
          std::string(4, '\0');
  page += static_cast<char>(lacing.size());
  page += lacing;
  page += body;
  page.replace(22, 4, LittleEndian32(OggCrc(page)));
  return page;
}

// An Opus stream whose tag packet is "OpusTags", a vendor text, and the
// comments `comments` (their count first), over pages of up to 255
// segments.
std::string OpusFile(std::string_view comments) {
  std::string head = "OpusHead\x01\x01";
  head += std::string(2, '\0') + LittleEndian32(48000) + std::string(3, '\0');
  std::string out = OggPage(0, 2, std::string(1, '\x13'), head);
  std::string tags = "OpusTags" + LittleEndian32(1) + "v";
  tags += comments;
  uint32_t sequence = 1;
  size_t at = 0;
  bool last = false;
  while (!last) {
    std::string lacing;
    size_t body = 0;
    while (lacing.size() < 255 && !last) {
      size_t n = std::min<size_t>(255, tags.size() - at - body);
      lacing += static_cast<char>(n);
      body += n;
      last = n < 255;
    }
    out += OggPage(sequence++, at > 0 ? 1 : 0, lacing, tags.substr(at, body));
    at += body;
  }
  return out + OggPage(sequence, 0, std::string(1, '\x01'), "a");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch(".picture");
  std::string input(reinterpret_cast<const char*>(data), size);
  Check(&scratch, input, Stored::kDecoded);
  if (size < 2) return 0;

  // A syncsafe size that covers the frames, then an MPEG frame.
  std::string frames = input.substr(2);
  uint32_t body = static_cast<uint32_t>(frames.size()) & 0x0FFFFFFF;
  std::string tag = {'I',
                     'D',
                     '3',
                     static_cast<char>(2 + data[0] % 3),
                     0,
                     static_cast<char>(data[1]),
                     static_cast<char>(body >> 21 & 0x7F),
                     static_cast<char>(body >> 14 & 0x7F),
                     static_cast<char>(body >> 7 & 0x7F),
                     static_cast<char>(body & 0x7F)};
  Check(&scratch, tag + frames + "\xFF\xFB\x90\x64" + std::string(413, '\0'),
        Stored::kDecoded);

  // "fLaC" and a STREAMINFO block of 44100 Hz, then the input as blocks.
  std::string streaminfo(34, '\0');
  streaminfo[10] = '\x0A';
  streaminfo[11] = '\xC4';
  streaminfo[12] = '\x40';
  Check(&scratch,
        "fLaC" + std::string(1, '\0') + BigEndian24(34) + streaminfo + input,
        Stored::kPlain);

  Check(&scratch, OpusFile(input), Stored::kDecoded);
  return 0;
}
