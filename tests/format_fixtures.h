// SPDX-License-Identifier: MIT
// Builders of FLAC, Ogg and MP4 files for the tests, laid out as the
// formats' references describe them.
#ifndef QUILLVANE_TESTS_FORMAT_FIXTURES_H_
#define QUILLVANE_TESTS_FORMAT_FIXTURES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/ogg_reader.h"
#include "tests/fixtures.h"

inline std::string LittleEndian(uint64_t n, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += static_cast<char>(n >> (8 * i));
  return s;
}

inline std::string BigEndian16(uint32_t n) { return BigEndian(n).substr(2); }
inline std::string BigEndian24(uint32_t n) { return BigEndian(n).substr(1); }

// A Vorbis comment: vendor, count, then each comment behind its length.
inline std::string VorbisComment(const std::vector<std::string>& comments) {
  std::string s =
      LittleEndian(4, 4) + "test" + LittleEndian(comments.size(), 4);
  for (const std::string& c : comments) s += LittleEndian(c.size(), 4) + c;
  return s;
}

// The usual pair.
inline const std::vector<std::string> kSongBand = {"TITLE=Song", "ARTIST=Band"};

// A comment field of `size` bytes in all, named `name`.
inline std::string Filler(const std::string& name, size_t size) {
  return name + "=" + std::string(size - name.size() - 1, 'x');
}

// FLAC: a metadata block, and STREAMINFO's body for one channel of 16 bits.
inline std::string FlacBlock(uint8_t type, const std::string& body,
                             bool last = false) {
  return std::string(1, static_cast<char>(type | (last ? 0x80 : 0))) +
         BigEndian24(static_cast<uint32_t>(body.size())) + body;
}
inline std::string StreamInfoBody(uint32_t rate, uint64_t samples) {
  std::string s =
      BigEndian16(4096) + BigEndian16(4096) + BigEndian24(0) + BigEndian24(0);
  s += static_cast<char>(rate >> 12);
  s += static_cast<char>(rate >> 4);
  s += static_cast<char>((rate & 0x0F) << 4 | 0 << 1 | 15 >> 4);
  s += static_cast<char>((15 & 0x0F) << 4 | (samples >> 32 & 0x0F));
  s += BigEndian(static_cast<uint32_t>(samples));
  return s + std::string(16, '\0');
}
constexpr uint8_t kPadding = 1, kVorbisComment = 4, kPicture = 6;
// "fLaC", STREAMINFO, the blocks given (the last marked so), the audio.
inline std::string FlacFile(uint32_t rate, uint64_t samples,
                            const std::vector<std::string>& blocks,
                            const std::string& audio) {
  std::string s =
      "fLaC" + FlacBlock(0, StreamInfoBody(rate, samples), blocks.empty());
  for (const std::string& b : blocks) s += b;
  if (!blocks.empty()) {
    size_t last = s.size() - blocks.back().size();
    s[last] = static_cast<char>(s[last] | 0x80);
  }
  return s + audio;
}

// Ogg: one page, and a packet laid out over pages of at most `max_segments`
// segments; pages where no packet ends have no granule position.
constexpr uint8_t kBeginOfStream = 2, kEndOfStream = 4;
inline std::string OggPage(uint32_t serial, uint32_t sequence, uint64_t granule,
                           uint8_t flags, const std::vector<uint8_t>& lacing,
                           const std::string& body) {
  std::string page = "OggS" + std::string(1, '\0') +
                     std::string(1, static_cast<char>(flags)) +
                     LittleEndian(granule, 8) + LittleEndian(serial, 4) +
                     LittleEndian(sequence, 4) + std::string(4, '\0') +
                     std::string(1, static_cast<char>(lacing.size()));
  for (uint8_t l : lacing) page += static_cast<char>(l);
  page += body;
  page.replace(22, 4, LittleEndian(OggCrc(page), 4));
  return page;
}

class OggWriter {
 public:
  explicit OggWriter(uint32_t serial) : serial_(serial) {}

  OggWriter& Packet(const std::string& packet, uint64_t granule,
                    size_t max_segments = 255, uint8_t flags = 0) {
    std::vector<uint8_t> lacing;
    size_t n = packet.size() / 255 + 1;
    for (size_t i = 0; i + 1 < n; ++i) lacing.push_back(255);
    lacing.push_back(static_cast<uint8_t>(packet.size() % 255));
    size_t at = 0;
    for (size_t first = 0; first < lacing.size(); first += max_segments) {
      std::vector<uint8_t> part(
          lacing.begin() + first,
          lacing.begin() + std::min(lacing.size(), first + max_segments));
      size_t body = 0;
      for (uint8_t l : part) body += l;
      bool ends = first + part.size() == lacing.size();
      uint8_t f = flags;
      if (sequence_ == 0) f |= kBeginOfStream;
      if (first > 0) f |= 1;  // continued packet
      out_ += OggPage(serial_, sequence_++, ends ? granule : ~uint64_t{0}, f,
                      part, packet.substr(at, body));
      at += body;
    }
    return *this;
  }
  const std::string& bytes() const { return out_; }

 private:
  uint32_t serial_;
  uint32_t sequence_ = 0;
  std::string out_;
};

inline std::string VorbisIdHeader(uint32_t rate) {
  return "\x01vorbis" + LittleEndian(0, 4) + "\x01" + LittleEndian(rate, 4) +
         LittleEndian(0, 4) + LittleEndian(32000, 4) + LittleEndian(0, 4) +
         "\xB8\x01";
}
inline std::string OpusHead(uint32_t pre_skip) {
  return "OpusHead\x01\x01" + LittleEndian(pre_skip, 2) +
         LittleEndian(44100, 4) + LittleEndian(0, 2) + std::string(1, '\0');
}

// An ID3v2.3 tag with a title and an artist frame in Windows-1252.
inline std::string Id3v2Pair(const std::string& title,
                             const std::string& artist) {
  auto frame = [](const std::string& id, const std::string& text) {
    return id + BigEndian(static_cast<uint32_t>(text.size() + 1)) +
           std::string(3, '\0') + text;
  };
  std::string frames = frame("TIT2", title) + frame("TPE1", artist);
  return Id3v2(3, 0, static_cast<uint32_t>(frames.size())) + frames;
}

// MP4 boxes.
inline std::string Box(const std::string& type, const std::string& payload) {
  return BigEndian(static_cast<uint32_t>(8 + payload.size())) + type + payload;
}
inline std::string FullBox(const std::string& type, uint8_t version,
                           const std::string& payload) {
  return Box(type, std::string(1, static_cast<char>(version)) +
                       std::string(3, '\0') + payload);
}
inline std::string Mvhd(uint32_t scale, uint32_t duration) {
  return FullBox("mvhd", 0,
                 std::string(8, '\0') + BigEndian(scale) + BigEndian(duration) +
                     std::string(80, '\0'));
}
inline std::string Mdhd(uint32_t scale, uint32_t duration) {
  return FullBox("mdhd", 0,
                 std::string(8, '\0') + BigEndian(scale) + BigEndian(duration) +
                     std::string(4, '\0'));
}
inline std::string Hdlr(const std::string& handler) {
  return FullBox("hdlr", 0,
                 std::string(4, '\0') + handler + std::string(13, '\0'));
}
// A sound sample entry of `version` with the 16.16 rate `rate`, then
// `extra` (QuickTime's further fields) and the codec boxes.
inline std::string SoundEntry(const std::string& type, uint32_t rate,
                              const std::string& boxes, uint16_t version = 0,
                              const std::string& extra = "") {
  return Box(type, std::string(6, '\0') + BigEndian16(1) +
                       BigEndian16(version) + std::string(6, '\0') +
                       BigEndian16(1) + BigEndian16(16) + std::string(4, '\0') +
                       BigEndian(rate << 16) + extra + boxes);
}
// esds around a decoder config of `object_type` (0x40: MPEG-4 audio) and
// its decoder specific info, none when `config` is empty.
inline std::string Esds(const std::string& config, uint8_t object_type = 0x40) {
  std::string decoder_specific =
      config.empty()
          ? ""
          : "\x05" + std::string(1, static_cast<char>(config.size())) + config;
  std::string decoder_config =
      "\x04" + std::string(1, static_cast<char>(13 + decoder_specific.size())) +
      std::string(1, static_cast<char>(object_type)) + "\x15" +
      std::string(11, '\0') + decoder_specific;
  std::string es =
      "\x03" +
      std::string(1, static_cast<char>(3 + decoder_config.size() + 3)) +
      std::string(3, '\0') + decoder_config + "\x06\x01\x02";
  return FullBox("esds", 0, es);
}
inline std::string Trak(const std::string& mdhd, const std::string& handler,
                        const std::string& entry) {
  return Box(
      "trak",
      Box("mdia", mdhd + Hdlr(handler) +
                      Box("minf", Box("stbl", FullBox("stsd", 0,
                                                      BigEndian(1) + entry)))));
}
// An ilst item with a data box of `type` (1: UTF-8, 2: UTF-16BE).
inline std::string Item(const std::string& name, uint32_t type,
                        const std::string& value) {
  return Box(name, Box("data", BigEndian(type) + std::string(4, '\0') + value));
}
inline const std::string kNam = "\xA9nam";
inline const std::string kArt =
    "\xA9"
    "ART";
// udta/meta/ilst; QuickTime writes meta without version and flags.
inline std::string Udta(const std::string& items, bool quicktime = false) {
  std::string meta = Hdlr("mdir") + Box("ilst", items);
  return Box("udta", quicktime ? Box("meta", meta) : FullBox("meta", 0, meta));
}
inline const std::string kFtyp =
    Box("ftyp", std::string("M4A ") + BigEndian(0) + "M4A isom");

#endif  // QUILLVANE_TESTS_FORMAT_FIXTURES_H_
