// SPDX-License-Identifier: MIT
// Builders of the tests' inputs: bytes, MPEG frames, tags, the committed
// fixtures, and the report line the peer must get.
#ifndef QUILLVANE_TESTS_FIXTURES_H_
#define QUILLVANE_TESTS_FIXTURES_H_

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

inline std::string Bytes(std::initializer_list<uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

inline std::string BigEndian(uint32_t n) {
  return Bytes({static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
}

// An MPEG-1 Layer III header: no CRC, 128 kbit/s, 44100 Hz, joint stereo,
// original. Its frames are 417 bytes.
inline const std::string kFrameHeader = Bytes({0xFF, 0xFB, 0x90, 0x64});

// The same at 64 kbit/s, 208-byte frames: the rate ffmpeg 6 gives the Info
// frame of a 128 kbit/s file.
inline const std::string k64kHeader = Bytes({0xFF, 0xFB, 0x50, 0x64});

// The bytes of the frame an MPEG-1 Layer III `header` starts, as an encoder
// lays it out: 144000 × kbit/s ÷ Hz, rounded down, plus the padding bit.
// 0 for the free format and the reserved indices.
inline size_t LengthOfFrame(const std::string& header) {
  static constexpr int kKbps[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                    112, 128, 160, 192, 224, 256, 320, 0};
  static constexpr int kHz[4] = {44100, 48000, 32000, 0};
  auto b = static_cast<uint8_t>(header[2]);
  int kbps = kKbps[b >> 4];
  int hz = kHz[b >> 2 & 3];
  if (kbps == 0 || hz == 0) return 0;
  return static_cast<size_t>(144000 * kbps / hz + (b >> 1 & 1));
}

// A whole frame: `header`, then zeros to the frame's length; the header
// alone when it gives no length.
inline std::string Frame(const std::string& header) {
  size_t length = LengthOfFrame(header);
  return length < header.size() ? header
                                : header + std::string(length - 4, '\0');
}

// The encoder's tag frame: `header`'s frame with `name` at `offset` and the
// frame count behind it where that name keeps it: 8 bytes on for "Xing"
// and "Info", 14 for "VBRI".
inline std::string TagFrame(const std::string& header, const std::string& name,
                            size_t offset, uint32_t frames) {
  std::string frame = Frame(header);
  frame.replace(offset, 4, name);
  frame.replace(offset + (name == "VBRI" ? 14 : 8), 4, BigEndian(frames));
  return frame;
}

// The frame `header` starts, confirmed by the same header after it.
inline std::string Confirmed(const std::string& header) {
  return Frame(header) + header;
}

// An ID3v2 header for a tag body of `size` bytes.
inline std::string Id3v2(uint8_t version, uint8_t flags, uint32_t size) {
  return Bytes({'I', 'D', '3', version, 0, flags,
                static_cast<uint8_t>(size >> 21 & 0x7F),
                static_cast<uint8_t>(size >> 14 & 0x7F),
                static_cast<uint8_t>(size >> 7 & 0x7F),
                static_cast<uint8_t>(size & 0x7F)});
}

inline std::string Padded(const std::string& text, size_t width, char pad) {
  return text + std::string(width - text.size(), pad);
}

// A 128-byte ID3v1.1 tag, its texts padded with `pad`.
inline std::string Id3v1(const std::string& title, const std::string& artist,
                         char pad = ' ', char track = 0, char genre = 17) {
  return "TAG" + Padded(title, 30, pad) + Padded(artist, 30, pad) +
         Padded("Album", 30, pad) + "1999" + Padded("Comment", 28, pad) +
         std::string(1, '\0') + track + genre;
}

// The path of a committed fixture of tests/data.
inline std::string DataFile(const std::string& name) {
  return std::string(QUILLVANE_TEST_DATA) + "/" + name;
}

// A file of `size` zero bytes: nothing to analyse, so quillvane reports
// its path and zeros.
inline void WriteZeros(const std::string& path, size_t size = 300) {
  std::ofstream(path, std::ios::binary) << std::string(size, '\0');
}

inline std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The report line for `tail`, what follows "//Mp3.Msg ", in which "{}"
// stands for the file's path.
inline std::string ReportLine(std::string tail, const std::string& path) {
  if (size_t at = tail.find("{}"); at != std::string::npos)
    tail.replace(at, 2, path);
  return "//Mp3.Msg " + tail;
}

#endif  // QUILLVANE_TESTS_FIXTURES_H_
