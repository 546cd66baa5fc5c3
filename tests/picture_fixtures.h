// SPDX-License-Identifier: MIT
// Pictures and the tags that carry them, for the tests: ID3v2 frames of
// each version, FLAC picture blocks, Vorbis comments in base64, MP4 covr.
#ifndef QUILLVANE_TESTS_PICTURE_FIXTURES_H_
#define QUILLVANE_TESTS_PICTURE_FIXTURES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tests/fixtures.h"
#include "tests/format_fixtures.h"

// A JPEG's and a PNG's first bytes, then `size` bytes in all, with the
// pairs that unsynchronisation changes (FF 00, FF E0) and stray FFs.
inline std::string Picture(const std::string& magic, size_t size,
                           uint8_t seed) {
  std::string s = magic;
  for (size_t i = 0; s.size() < size; ++i) {
    if (i % 97 == 0)
      s += Bytes({0xFF, 0x00});
    else if (i % 89 == 0)
      s += Bytes({0xFF, 0xE0});
    else
      s += static_cast<char>((i * 31 + seed) & 0xFF);
  }
  s.resize(size);
  return s;
}
inline std::string Jpeg(size_t size = 700, uint8_t seed = 1) {
  return Picture(Bytes({0xFF, 0xD8, 0xFF, 0xE0}), size, seed);
}
inline std::string Png(size_t size = 500, uint8_t seed = 2) {
  return Picture("\x89PNG\r\n\x1A\n", size, seed);
}

// A 00 behind each FF that a reader could take for a sync: one before
// 111xxxxx or 00, and one at the end.
inline std::string Unsynchronised(const std::string& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    out += bytes[i];
    if (static_cast<uint8_t>(bytes[i]) == 0xFF &&
        (i + 1 == bytes.size() || static_cast<uint8_t>(bytes[i + 1]) >= 0xE0 ||
         bytes[i + 1] == 0))
      out += '\0';
  }
  return out;
}

inline std::string Syncsafe(uint32_t n) {
  return Bytes({static_cast<uint8_t>(n >> 21 & 0x7F),
                static_cast<uint8_t>(n >> 14 & 0x7F),
                static_cast<uint8_t>(n >> 7 & 0x7F),
                static_cast<uint8_t>(n & 0x7F)});
}

// The body of a picture frame: v2.2's PIC with its 3-letter format, or
// APIC with a MIME type; a description in Windows-1252.
inline std::string PicBody(uint8_t type, const std::string& picture) {
  return Bytes({0}) + "JPG" + static_cast<char>(type) + "desc" + '\0' + picture;
}
inline std::string ApicBody(uint8_t type, const std::string& picture,
                            const std::string& mime = "image/jpeg") {
  return Bytes({0}) + mime + '\0' + static_cast<char>(type) + "desc" + '\0' +
         picture;
}

// Frames of each version: v2.2's 6-byte header, v2.3's plain size, v2.4's
// syncsafe one with its flags.
inline std::string Frame22(const std::string& id, const std::string& body) {
  return id + BigEndian24(static_cast<uint32_t>(body.size())) + body;
}
inline std::string Frame23(const std::string& id, const std::string& body,
                           uint32_t size) {
  return id + BigEndian(size) + std::string(2, '\0') + body;
}
inline std::string Frame23(const std::string& id, const std::string& body) {
  return Frame23(id, body, static_cast<uint32_t>(body.size()));
}
inline std::string Frame24(const std::string& id, const std::string& body,
                           uint8_t flags = 0) {
  return id + Syncsafe(static_cast<uint32_t>(body.size())) + Bytes({0, flags}) +
         body;
}

// A tag of `version` around `frames`, then an MPEG frame.
inline std::string Id3v2File(uint8_t version, const std::string& frames,
                             uint8_t flags = 0) {
  return Id3v2(version, flags, static_cast<uint32_t>(frames.size())) + frames +
         Confirmed(kFrameHeader);
}

// An MP3 file whose tag holds `picture` as its front cover, or none.
inline std::string Mp3With(const std::string& picture) {
  return Id3v2File(3, picture.empty()
                          ? Frame23("TIT2", std::string(1, '\0') + "Song")
                          : Frame23("APIC", ApicBody(3, picture)));
}

// FLAC's picture block body, as FLAC and the Vorbis comments carry it.
inline std::string PictureBlockBody(uint32_t type, const std::string& picture,
                                    const std::string& mime = "image/jpeg") {
  return BigEndian(type) + BigEndian(static_cast<uint32_t>(mime.size())) +
         mime + BigEndian(4) + "desc" + BigEndian(1) + BigEndian(1) +
         BigEndian(24) + BigEndian(0) +
         BigEndian(static_cast<uint32_t>(picture.size())) + picture;
}

inline std::string Base64(const std::string& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t group = 0;
    size_t n = std::min<size_t>(3, bytes.size() - i);
    for (size_t k = 0; k < 3; ++k)
      group = group << 8 |
              (k < n ? static_cast<uint8_t>(bytes[i + k]) : uint32_t{0});
    for (size_t k = 0; k < 4; ++k)
      out += k <= n ? kAlphabet[group >> (18 - 6 * k) & 0x3F] : '=';
  }
  return out;
}

// Ogg Vorbis and Opus files whose comment holds `comments`, over pages of
// at most 4 segments, so that a picture spans many of them.
inline std::string OggVorbisFile(const std::vector<std::string>& comments) {
  return OggWriter(7)
      .Packet(VorbisIdHeader(44100), 0)
      .Packet("\x03vorbis" + VorbisComment(comments) + "\x01", 0, 4)
      .Packet("\x05vorbis", 0)
      .Packet(std::string(100, 'a'), 44100)
      .bytes();
}
inline std::string OpusFile(const std::vector<std::string>& comments) {
  return OggWriter(9)
      .Packet(OpusHead(312), 0)
      .Packet("OpusTags" + VorbisComment(comments), 0, 4)
      .Packet(std::string(100, 'a'), 48000)
      .bytes();
}
inline std::string PictureComment(uint32_t type, const std::string& picture) {
  return "METADATA_BLOCK_PICTURE=" + Base64(PictureBlockBody(type, picture));
}

// An M4A file with an audio track and covr's data boxes of the types given
// (13 JPEG, 14 PNG).
struct CoverData {
  uint32_t type;
  std::string bytes;
};
inline std::string M4aFileWithCovr(const std::string& covr) {
  std::string ilst = Box("ilst", Box("covr", covr));
  std::string meta = FullBox("meta", 0, Hdlr("mdir") + ilst);
  std::string moov =
      Box("moov", Mvhd(1000, 5000) +
                      Trak(Mdhd(44100, 220500), "soun",
                           SoundEntry("mp4a", 44100, Esds("\x12\x10"))) +
                      Box("udta", meta));
  return Box("ftyp", "M4A " + BigEndian(0) + "isomM4A ") + moov +
         Box("mdat", std::string(1000, 'x'));
}
inline std::string M4aFile(const std::vector<CoverData>& covers) {
  std::string data;
  for (const CoverData& c : covers)
    data += Box("data", BigEndian(c.type) + BigEndian(0) + c.bytes);
  return M4aFileWithCovr(data);
}

#endif  // QUILLVANE_TESTS_PICTURE_FIXTURES_H_
