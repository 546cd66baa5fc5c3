// SPDX-License-Identifier: MIT
// FLAC, Ogg and MP4 files through the whole analysis: the figures and texts
// held beside Track, and Track's own fields.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/track_info.h"
#include "tests/fixtures.h"
#include "tests/format_fixtures.h"
#include "tests/scratch_file.h"

namespace {

struct Result {
  TrackExtras extras;
  TrackInfo track;
};

// Analyses a file that holds `bytes`, sparse up to `size` when that is
// larger.
Result Analyse(const std::string& bytes, uint64_t size = 0) {
  ScratchFile file("audio");
  file.Put(0, bytes);
  if (size > bytes.size()) file.Resize(size);
  Track = TrackInfo();
  Result r;
  std::string err;
  EXPECT_TRUE(GetTrackInfo(file.path(), true, true, &r.extras, &err)) << err;
  r.track = Track;
  return r;
}

// "kbit/s;Hz;s", then " title|artist" when there is a pair.
std::string Figures(const TrackExtras& e) {
  std::string s = std::to_string(e.bitrate) + ";" +
                  std::to_string(e.frequency) + ";" + std::to_string(e.length);
  if (!e.title.bytes.empty() || !e.artist.bytes.empty())
    s += " " + e.title.bytes + "|" + e.artist.bytes;
  return s;
}

struct Case {
  const char* what;
  std::string bytes;
  std::string figures;
  uint64_t size = 0;
};

// Each case is another format than MPEG, and Track's frame header fields
// stay as they were.
void CheckOtherFormats(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result r = Analyse(c.bytes, c.size);
    EXPECT_TRUE(r.extras.other_format);
    EXPECT_EQ(Figures(r.extras), c.figures);
    EXPECT_EQ(r.track.Frequency, 0);
    EXPECT_EQ(r.track.Layer, 0);
    EXPECT_EQ(r.track.Mode, "");
    EXPECT_EQ(r.track.IsVbr, 0);
  }
}

TEST(AudioFormatTest, EncodedFiles) {
  // From make-fixtures.sh's figures: the audio's bytes × 8 ÷ the length.
  // flac-tagged.flac: (10,672 − 137) × 8 ÷ 2 s = 42.1 kbit/s.
  // vorbis-tagged.ogg: (3,846 − 2,669) × 8 ÷ 2 s = 4.7.
  // opus-tagged.opus: (3,135 − 841) × 8 ÷ ((96,312 − 312) ÷ 48,000) = 9.2.
  // opus-pre-skip.opus: (96,264 − 312) ÷ 48,000 = 1.999 s.
  // flac-in-ogg.oga: (10,836 − 230) × 8 ÷ 2 s = 42.4.
  // aac-faststart.m4a: (4,483 − 8) × 8 ÷ (17,024 ÷ 8,000 s) = 16.8; mdhd
  // counts the encoder's priming and padding samples.
  // alac-96k.m4a: (468 − 8) × 8 ÷ 1 s = 3.7.
  // Cut inside their audio, the bytes to the end of the last whole page:
  // vorbis-cut-in-audio.ogg: (7,028 − 2,640) × 8 ÷ (63,232 ÷ 8,000 s) =
  // 4.4, not the 6.4 of the bytes to the end; uncut, 4.4 in 12 s.
  // opus-cut-in-audio.opus: (4,109 − 841) × 8 ÷ ((144,000 − 312) ÷ 48,000)
  // = 8.7, not 11.1; uncut, 8.7 in 4 s.
  // flac-in-ogg-cut-in-audio.oga: (4,874 − 201) × 8 ÷ (16,384 ÷ 8,000 s) =
  // 18.3, not 26.6; uncut, 18.3 in 4 s.
  // MP3 in MP4, the rate of the sample entry: mp3-in-mp4.m4a: (8,158 − 8) ×
  // 8 ÷ (89,305 ÷ 44,100 s) = 32.2, as ffprobe's 32,196 bit/s;
  // mpeg2-mp3-in-mp4.m4a: (4,136 − 8) × 8 ÷ (45,205 ÷ 22,050 s) = 16.1.
  const struct {
    const char* file;
    const char* figures;
  } files[] = {
      {"flac-tagged.flac", "42;8000;2 Song|Band"},
      {"flac-untagged.flac", "42;8000;2"},
      {"flac-no-total.flac", "0;0;0"},
      {"vorbis-tagged.ogg", "5;8000;2 Song|Band"},
      {"vorbis-untagged.ogg", "5;8000;2"},
      {"vorbis-chained.ogg", "0;0;0 Song|Band"},
      {"opus-tagged.opus", "9;48000;2 Song|Band"},
      {"opus-pre-skip.opus", "9;48000;1"},
      {"flac-in-ogg.oga", "42;8000;2 Song|Band"},
      {"aac-faststart.m4a", "17;8000;2 Song|Band"},
      {"aac-moov-at-end.m4a", "17;8000;2"},
      {"alac-96k.m4a", "4;96000;1 Song|Band"},
      {"vorbis-cut-in-audio.ogg", "4;8000;7"},
      {"opus-cut-in-audio.opus", "9;48000;2"},
      {"flac-in-ogg-cut-in-audio.oga", "18;8000;2"},
      {"mp3-in-mp4.m4a", "32;44100;2"},
      {"mpeg2-mp3-in-mp4.m4a", "16;22050;2"},
  };
  std::vector<Case> cases;
  for (const auto& f : files)
    cases.push_back({f.file, FileBytes(DataFile(f.file)), f.figures});
  CheckOtherFormats(cases);
}

// 10 s at 8000 Hz, and 10,000 bytes of audio: 8 kbit/s.
std::string Flac(const std::vector<std::string>& blocks,
                 uint64_t samples = 80000) {
  return FlacFile(8000, samples, blocks, std::string(10000, 'a'));
}
std::string Comment(const std::vector<std::string>& comments) {
  return FlacBlock(kVorbisComment, VorbisComment(comments));
}

// Comments that fill the first read and each further read, one by one.
std::vector<std::string> BigComments(int n,
                                     const std::vector<std::string>& then) {
  std::vector<std::string> all;
  for (int i = 0; i < n; ++i) all.push_back(Filler("COMMENT", 20000));
  all.insert(all.end(), then.begin(), then.end());
  return all;
}

TEST(AudioFormatTest, Flac) {
  std::string tagged = Flac({Comment(kSongBand)});
  std::string picture = FlacBlock(kPicture, std::string(2 << 20, 'p'));
  std::string padding = FlacBlock(kPadding, std::string(100, '\0'));
  std::vector<std::string> sixty_four(62, padding);
  sixty_four.push_back(Comment(kSongBand));
  std::vector<std::string> sixty_five = sixty_four;
  sixty_five.insert(sixty_five.begin(), padding);
  std::string ape = std::string(20, 'i') + "APETAGEX" + LittleEndian(2000, 4) +
                    LittleEndian(52, 4) + LittleEndian(1, 4) +
                    LittleEndian(0, 4) + std::string(8, '\0');
  CheckOtherFormats({
      {"tagged", tagged, "8;8000;10 Song|Band"},
      {"untagged", Flac({padding}), "8;8000;10"},
      {"a 2 MB picture before the comment", Flac({picture, Comment(kSongBand)}),
       "8;8000;10 Song|Band"},
      {"names in any case; a name without =",
       Flac({Comment({"title", "TiTlE=Song", "artist=Band"})}),
       "8;8000;10 Song|Band"},
      {"the first of each counts",
       Flac({Comment(
           {"TITLE=Song", "TITLE=Other", "ARTIST=Band", "ARTIST=Other"})}),
       "8;8000;10 Song|Band"},
      {"an empty first title",
       Flac({Comment({"TITLE=", "TITLE=Song", "ARTIST=Band"})}), "8;8000;10"},
      {"blanks, a NUL, a bad byte",
       Flac({Comment({"TITLE=Caf\xE9  ", "ARTIST=Band\0cut"})}),
       "8;8000;10 Caf\xEF\xBF\xBD|Band"},
      {"a comment of 300 KB before the title",
       Flac({Comment(
           {Filler("DESCRIPTION", 300000), "TITLE=Song", "ARTIST=Band"})}),
       "8;8000;10 Song|Band"},
      {"the title in the fourth further read",
       Flac({Comment(BigComments(4, kSongBand))}), "8;8000;10 Song|Band"},
      {"the title past the further reads",
       Flac({Comment(BigComments(5, kSongBand))}), "8;8000;10"},
      {"a title of more than 4 KB past the first read",
       Flac({Comment(BigComments(1, {Filler("TITLE", 5000), "ARTIST=Band"}))}),
       "8;8000;10"},
      {"no total of samples", Flac({Comment(kSongBand)}, 0), "0;0;0 Song|Band"},
      {"cut inside the picture",
       Flac({picture, Comment(kSongBand)}).substr(0, 1 << 20), "0;0;0"},
      {"cut inside the comment",
       Flac({Comment(
                {Filler("DESCRIPTION", 1000), "TITLE=Song", "ARTIST=Band"})})
           .substr(0, 500),
       "0;0;0"},
      {"cut inside the audio", tagged.substr(0, tagged.size() - 5000),
       "4;8000;10 Song|Band"},
      {"ID3v1 and APEv2 after the audio", tagged + ape + Id3v1("One", "Two"),
       "8;8000;10 Song|Band"},
      {"after an ID3v2 tag", Id3v2(3, 0, 100) + std::string(100, '\0') + tagged,
       "8;8000;10 Song|Band"},
      {"64 blocks", Flac(sixty_four), "8;8000;10 Song|Band"},
      {"65 blocks", Flac(sixty_five), "0;0;0"},
      // 10,000,000 bytes in 1 s: 80,000 kbit/s.
      {"a rate past 16 bits",
       FlacFile(8000, 8000, {}, std::string(10000000, 'a')), "0;0;0"},
      // 2^36 − 1 samples at 1 Hz: 2,177 years.
      {"a length past 31 bits",
       FlacFile(1, (uint64_t{1} << 36) - 1, {}, std::string(300, 'a')),
       "0;0;0"},
  });
}

TEST(AudioFormatTest, Id3v1OfOtherFormatsIsTheTagProper) {
  std::string flac = Flac({});
  struct {
    const char* what;
    std::string bytes;
    int16_t has_tag;
    std::string title;
  } cases[] = {
      {"at its place", flac + Id3v1("One", "Two"), -1, "One"},
      {"not at its place", flac + Id3v1("One", "Two") + "xyz", 0, ""},
      {"none", flac, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Result r = Analyse(c.bytes);
    EXPECT_EQ(r.track.HasTag, c.has_tag);
    EXPECT_EQ(r.track.Title, c.title);
    EXPECT_EQ(r.extras.bitrate, 8);
  }
}

// Ten pages of 1,000 bytes of audio, 1,031 bytes with their headers, every
// `step` samples, after the header packets.
std::string Ogg(const std::vector<std::string>& headers, uint64_t step,
                uint64_t first = 0, size_t max_segments = 16) {
  OggWriter w(7);
  for (const std::string& h : headers) w.Packet(h, 0, max_segments);
  for (int i = 1; i <= 10; ++i)
    w.Packet(std::string(1000, 'a'), first + step * i, 255,
             i == 10 ? kEndOfStream : 0);
  return w.bytes();
}

std::string Vorbis(const std::vector<std::string>& comments) {
  return Ogg(
      {VorbisIdHeader(8000), "\x03vorbis" + VorbisComment(comments) + "\x01",
       "\x05vorbis-setup"},
      8000);
}
std::string Opus(const std::vector<std::string>& comments,
                 uint32_t pre_skip = 312, uint64_t last = 480312) {
  return Ogg({OpusHead(pre_skip), "OpusTags" + VorbisComment(comments)},
             (last - pre_skip) / 10, pre_skip);
}

TEST(AudioFormatTest, Ogg) {
  // 10,310 bytes of audio pages in 10 s: 8.2 kbit/s.
  std::string vorbis = Vorbis(kSongBand);
  std::string picture = "METADATA_BLOCK_PICTURE=" + std::string(20000, 'A');
  std::string flac_head = std::string(
                              "\x7f"
                              "FLAC\x01\x00",
                              7) +
                          BigEndian16(1) + "fLaC" +
                          FlacBlock(0, StreamInfoBody(8000, 80000));
  // A last whole page that starts more than 8 KB before the end, then a
  // page where no packet ends.
  OggWriter far(7);
  far.Packet(VorbisIdHeader(8000), 0)
      .Packet("\x03vorbis" + VorbisComment(kSongBand), 0)
      .Packet("\x05vorbis", 0)
      .Packet(std::string(20000, 'a'), 80000);
  std::string far_end = far.bytes() + OggPage(7, 4, ~uint64_t{0}, 0, {255},
                                              std::string(255, 'a'));
  std::string long_headers =
      Ogg({VorbisIdHeader(8000),
           "\x03vorbis" + VorbisComment({Filler("COMMENT", 1000), "TITLE=Song",
                                         "ARTIST=Band"}),
           "\x05vorbis" + std::string(1000, 's')},
          8000);
  std::string bad_crc = vorbis;
  bad_crc[bad_crc.size() - 1] ^= 1;
  std::string mpeg_ogg = vorbis;
  mpeg_ogg[30] ^= 1;  // in the first packet, so the page's checksum fails
  CheckOtherFormats({
      {"Vorbis", vorbis, "8;8000;10 Song|Band"},
      {"Vorbis untagged", Vorbis({}), "8;8000;10"},
      {"Vorbis, a picture before the title",
       Vorbis({picture, "TITLE=Song", "ARTIST=Band"}), "8;8000;10 Song|Band"},
      {"Vorbis, a comment of 300 KB before the title",
       Vorbis({Filler("DESCRIPTION", 300000), "TITLE=Song", "ARTIST=Band"}),
       "8;8000;10 Song|Band"},
      {"Vorbis, the title past the further reads",
       Vorbis(BigComments(5, kSongBand)), "8;8000;10"},
      // The last whole page is the ninth: 9 × 1,031 bytes in 9 s, and what
      // follows it is not counted.
      {"Vorbis cut inside its audio", vorbis.substr(0, vorbis.size() - 500),
       "8;8000;9 Song|Band"},
      {"Vorbis with a bad last page", bad_crc, "8;8000;9 Song|Band"},
      {"Vorbis cut inside its comment", long_headers.substr(0, 500), "0;0;0"},
      {"Vorbis cut inside its setup",
       long_headers.substr(0, long_headers.find("\x05vorbis") + 500),
       "0;0;0 Song|Band"},
      // Pages of 27 + 79 + 20,000 and 27 + 1 + 255 bytes in 10 s.
      {"Vorbis whose last page is far from the end", far_end,
       "16;8000;10 Song|Band"},
      {"Opus", Opus(kSongBand), "8;48000;10 Song|Band"},
      // (480,000 − 312) ÷ 48,000 = 9.99 s.
      {"Opus whose pre-skip takes a second", Opus(kSongBand, 312, 480000),
       "8;48000;9 Song|Band"},
      {"Opus ending before its pre-skip", Opus(kSongBand, 5000, 4000),
       "0;0;0 Song|Band"},
      {"Opus, a picture before the title",
       Opus({picture, "TITLE=Song", "ARTIST=Band"}), "8;48000;10 Song|Band"},
      {"Opus, the title past the further reads",
       Opus(BigComments(5, kSongBand)), "8;48000;10"},
      {"Ogg FLAC",
       Ogg({flac_head,
            FlacBlock(kVorbisComment, VorbisComment(kSongBand), true)},
           8000),
       "8;8000;10 Song|Band"},
      {"after an ID3v2 tag", Id3v2(4, 0, 50) + std::string(50, '\0') + vorbis,
       "8;8000;10 Song|Band"},
  });
  for (const std::string& other :
       {mpeg_ogg, Ogg({"Speex   " + std::string(72, '\0')}, 8000)}) {
    Result r = Analyse(other);
    EXPECT_FALSE(r.extras.other_format);
  }
}

// 10 s of AAC at 8000 Hz, one channel, in 10,000 bytes: 8 kbit/s.
const std::string kLc8000 = Bytes({0x15, 0x88});
std::string AacTrak(const std::string& config = kLc8000, uint32_t rate = 8000,
                    uint32_t duration = 80000) {
  return Trak(Mdhd(rate, duration), "soun",
              SoundEntry("mp4a", rate, Esds(config)));
}
std::string Moov(const std::string& boxes) {
  return Box("moov", Mvhd(1000, 10000) + boxes);
}
const std::string kMdat = Box("mdat", std::string(10000, 'a'));
const std::string kItems = Item(kNam, 1, "Song") + Item(kArt, 1, "Band");

TEST(AudioFormatTest, Mp4) {
  std::string tagged = kFtyp + Moov(AacTrak() + Udta(kItems)) + kMdat;
  // HE-AAC at 44100 Hz whose core runs at 22050: object type 5, 22050
  // (index 7), two channels, 44100 (index 4), then AAC LC (2):
  //   00101 0111 0010 0100 00010 (000)
  // and AAC LC at 22050 with the sync extension 0x2B7, SBR (5), present,
  // 44100:
  //   00010 0111 0010 000 01010110111 00101 1 0100
  const std::string he_aac = Bytes({0x2B, 0x92, 0x08, 0x00});
  const std::string sync_extension = Bytes({0x13, 0x90, 0x56, 0xE5, 0xA0});
  const std::string ps = Bytes({0xEB, 0x92, 0x08, 0x00});  // type 29
  std::string video = Trak(Mdhd(600, 6000), "vide", SoundEntry("avc1", 0, ""));
  std::string alac = Box(
      "alac", std::string(4, '\0') + std::string(20, '\0') + BigEndian(96000));
  std::string dfla =
      Box("dfLa", std::string(4, '\0') +
                      FlacBlock(0, StreamInfoBody(8000, 80000), true));
  // QuickTime's version 2: the size of the fields, the rate as a float
  // (44100.0), channels, and five more fields.
  std::string v2 = BigEndian(72) + Bytes({0x40, 0xE5, 0x88, 0x80, 0, 0, 0, 0}) +
                   BigEndian(1) + std::string(20, '\0');
  auto entry_only = [&](const std::string& entry, uint32_t scale) {
    return kFtyp + Moov(Trak(Mdhd(scale, scale * 10), "soun", entry)) + kMdat;
  };
  CheckOtherFormats({
      {"moov first", tagged, "8;8000;10 Song|Band"},
      {"moov last, ilst the last box",
       kFtyp + kMdat + Moov(AacTrak() + Udta(kItems)), "8;8000;10 Song|Band"},
      {"untagged", kFtyp + Moov(AacTrak()) + kMdat, "8;8000;10"},
      {"HE-AAC", kFtyp + Moov(AacTrak(he_aac, 22050, 220500)) + kMdat,
       "8;44100;10"},
      {"HE-AAC by the sync extension",
       kFtyp + Moov(AacTrak(sync_extension, 22050, 220500)) + kMdat,
       "8;44100;10"},
      {"HE-AAC v2", kFtyp + Moov(AacTrak(ps, 22050, 220500)) + kMdat,
       "8;44100;10"},
      {"the audio track after a video track",
       kFtyp + Moov(video + AacTrak()) + kMdat, "8;8000;10"},
      {"ALAC at 96 kHz", entry_only(SoundEntry("alac", 0, alac), 96000),
       "8;96000;10"},
      {"FLAC", entry_only(SoundEntry("fLaC", 0, dfla), 8000), "8;8000;10"},
      {"Opus", entry_only(SoundEntry("Opus", 0, ""), 48000), "8;48000;10"},
      {"QuickTime version 2",
       entry_only(SoundEntry("lpcm", 1, "", 2, v2), 1000), "8;44100;10"},
      {"16.16 rate", entry_only(SoundEntry("twos", 11025, ""), 1000),
       "8;11025;10"},
      {"no 16.16 rate", entry_only(SoundEntry("twos", 0, ""), 16000),
       "8;16000;10"},
      // Only MPEG-4 audio and MPEG-2 AAC carry an AudioSpecificConfig; any
      // other object type, or none there, takes the sample entry's rate.
      {"MP3: MPEG-1 audio, the sample entry's rate",
       entry_only(SoundEntry("mp4a", 44100, Esds("", 0x6B)), 1000),
       "8;44100;10"},
      {"MPEG-2 audio whose decoder specific info reads as AAC",
       entry_only(SoundEntry("mp4a", 22050, Esds(kLc8000, 0x69)), 1000),
       "8;22050;10"},
      {"AAC without decoder specific info",
       entry_only(SoundEntry("mp4a", 8000, Esds("")), 1000), "8;8000;10"},
      {"no track duration: the movie's",
       kFtyp + Moov(AacTrak(kLc8000, 8000, 0)) + kMdat, "8;8000;10"},
      {"UTF-16 texts",
       kFtyp +
           Moov(AacTrak() +
                Udta(Item(kNam, 2, Bytes({0, 'S', 0xD8, 0x3D, 0xDE, 0x00})) +
                     Item(kArt, 2, Bytes({0xDC, 0x00, 0, 'B'})))) +
           kMdat,
       "8;8000;10 S\xF0\x9F\x98\x80|\xEF\xBF\xBD"
       "B"},
      {"a text of another type",
       kFtyp +
           Moov(AacTrak() +
                Udta(Item(kNam, 21, "Song") + Item(kArt, 1, "Band"))) +
           kMdat,
       "8;8000;10"},
      {"meta without version and flags",
       kFtyp + Moov(AacTrak() + Udta(kItems, true)) + kMdat,
       "8;8000;10 Song|Band"},
      {"a top-level box of size 0",
       kFtyp + Moov(AacTrak()) + BigEndian(0) + "mdat" +
           std::string(10000, 'a'),
       "8;8000;10"},
      {"an mdat cut by the end",
       kFtyp + Moov(AacTrak()) + BigEndian(20008) + "mdat" +
           std::string(10000, 'a'),
       "8;8000;10"},
      {"an mdat with a 64-bit size",
       kFtyp + Moov(AacTrak()) + BigEndian(1) + "mdat" + std::string(4, '\0') +
           BigEndian(10016) + std::string(10000, 'a'),
       "8;8000;10"},
      {"after an ID3v2 tag", Id3v2(3, 0, 10) + std::string(10, '\0') + tagged,
       "8;8000;10 Song|Band"},
      {"a moov cut by the end",
       tagged.substr(0, tagged.size() - kMdat.size() - 10), "0;0;0"},
      {"a box of size 0 inside moov",
       kFtyp + Moov(BigEndian(0) + "free" + AacTrak()) + kMdat, "0;0;0"},
      {"a box loop", kFtyp + Moov(AacTrak() + BigEndian(4) + "free") + kMdat,
       "0;0;0"},
      {"a box past its parent ends the walk there",
       kFtyp + Moov(AacTrak() + BigEndian(1000) + "free") + kMdat, "8;8000;10"},
      {"a fault inside udta loses the texts only",
       kFtyp + Moov(AacTrak() + Udta(kItems + BigEndian(0) + "free")) + kMdat,
       "8;8000;10"},
  });
}

TEST(AudioFormatTest, Id3v2TextsWhenTheFormatsOwnTagGivesNoPair) {
  std::string id3v2 = Id3v2Pair("Two", "Tags");
  CheckOtherFormats({
      {"FLAC", id3v2 + Flac({}), "8;8000;10 Two|Tags"},
      {"FLAC with its own tag", id3v2 + Flac({Comment(kSongBand)}),
       "8;8000;10 Song|Band"},
      {"Opus", id3v2 + Opus({}), "8;48000;10 Two|Tags"},
      {"MP4", id3v2 + kFtyp + Moov(AacTrak()) + kMdat, "8;8000;10 Two|Tags"},
  });
}

TEST(AudioFormatTest, JunkBeforeMpegFramesStaysMpeg) {
  // Each a format's first bytes whose structure does not follow: an Ogg
  // page that is not whole, "fLaC" without STREAMINFO, an ftyp box larger
  // than the file, and one that is no MP4 after all (no moov).
  std::string mp3 = FileBytes(DataFile("cbr-stereo.mp3"));
  for (const std::string& junk :
       {std::string("OggS") + std::string(60, '\0'),
        std::string("fLaC") + std::string(60, '\0'),
        BigEndian(0x7FFFFFFF) + "ftypM4A " + std::string(52, '\0'),
        Box("ftyp", "M4A " + std::string(12, '\0'))}) {
    SCOPED_TRACE(junk.substr(0, 8));
    Result r = Analyse(Id3v2(3, 0, 10) + std::string(10, '\0') + junk + mp3);
    EXPECT_FALSE(r.extras.other_format);
    EXPECT_EQ(r.track.Bitrate, 32);
    EXPECT_EQ(r.track.Frequency, 44100);
    EXPECT_EQ(r.track.Length, 3);
  }
}

}  // namespace
