// SPDX-License-Identifier: MIT
#include "analysis/track_info.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/fixtures.h"
#include "tests/scratch_file.h"

namespace {

// A "Xing" frame that counts `frames`, with the audio's `header` after it.
std::string XingFile(const std::string& header, uint32_t frames) {
  return TagFrame(header, "Xing", 36, frames) + header;
}

class TrackInfoTest : public ::testing::Test {
 protected:
  void SetUp() override { Track = TrackInfo(); }

  // Analyses a file of `size` bytes that starts with `bytes`, sparse beyond.
  void Analyse(const std::string& bytes, uint64_t size) {
    ScratchFile file("decode");
    file.Put(0, bytes);
    file.Resize(size);
    std::string err;
    ASSERT_TRUE(GetTrackInfo(file.path(), true, true, &err)) << err;
  }
};

TEST_F(TrackInfoTest, HeaderToFields) {
  struct Case {
    std::string header;
    uint64_t size;
    int16_t bitrate;
    int32_t frequency;
    const char* crc;
    const char* padding;
    const char* private_bit;
    const char* mode;
    const char* copyright;
    const char* original;
    const char* emphasis;
    int32_t length;
  };
  const Case cases[] = {
      // The worked example: 32,000,000 bits ÷ 128 ÷ 1000 = 250 seconds.
      {kFrameHeader, 4000000, 128, 44100, "no", "no", "no", "joint stereo",
       "no", "yes", "no", 250},
      // FA: with CRC. 0xE7: 320 kbit/s (index 14), 48000 Hz, padding,
      // private. 0x0F: stereo, copyright, original, CCITT J 17.
      {Bytes({0xFF, 0xFA, 0xE7, 0x0F}), 400000, 320, 48000, "yes", "yes", "yes",
       "stereo", "yes", "yes", "CCITT J 17", 10},
      // 32 kbit/s (index 1), 32000 Hz, dual channel, 50/15.
      {Bytes({0xFF, 0xFB, 0x18, 0x81}), 400000, 32, 32000, "no", "no", "no",
       "dual channel", "no", "no", "50/15", 100},
      {Bytes({0xFF, 0xFB, 0x90, 0xC2}), 400000, 128, 44100, "no", "no", "no",
       "single channel", "no", "no", "reserved", 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Track = TrackInfo();
    Analyse(Confirmed(c.header), c.size);
    EXPECT_EQ(Track.Version, 1);
    EXPECT_EQ(Track.Layer, 3);
    EXPECT_EQ(Track.Bitrate, c.bitrate);
    EXPECT_EQ(Track.Frequency, c.frequency);
    EXPECT_EQ(Track.Crc, c.crc);
    EXPECT_EQ(Track.Padding, c.padding);
    EXPECT_EQ(Track.PrivateBit, c.private_bit);
    EXPECT_EQ(Track.Mode, c.mode);
    EXPECT_EQ(Track.Copyright, c.copyright);
    EXPECT_EQ(Track.Original, c.original);
    EXPECT_EQ(Track.Emphasis, c.emphasis);
    EXPECT_EQ(Track.Length, c.length);
    EXPECT_EQ(Track.IsVbr, 0);
    EXPECT_EQ(Track.HasTag, 0);
    EXPECT_EQ(Track.Genre, 255);
  }
}

TEST_F(TrackInfoTest, VariableRate) {
  struct Case {
    const char* what;
    std::string bytes;
    uint64_t size;
    int16_t bitrate;
    int32_t frequency;
    int32_t length;
  };
  const std::string h44 = kFrameHeader;
  const std::string h48 = Bytes({0xFF, 0xFB, 0x94, 0x64});
  const Case cases[] = {
      // 126.65... kbit/s; the length comes from the unrounded rate.
      {"worked example", XingFile(h44, 12090), 5000000, 127, 44100, 315},
      {"VBRI", TagFrame(h44, "VBRI", 36, 12090) + h44, 5000000, 127, 44100,
       315},
      // 48000 × 771 ÷ 2 ÷ 1000 ÷ 144 is exactly 128.5, and 777 gives 129.5.
      {"half rounds down to even", XingFile(h48, 2), 771, 128, 48000, 0},
      {"half rounds up to even", XingFile(h48, 2), 777, 130, 48000, 0},
      // More than 16 bits: about 43 minutes at 44100 Hz.
      {"100,000 frames", XingFile(h44, 100000), 41000000, 126, 44100, 2612},
      // At 48000 Hz the mean is size ÷ count ÷ 3 kbit/s. Counts that cannot
      // describe the file take the first audio frame's rate, and the length
      // from the size.
      {"a mean of 640", XingFile(h48, 100), 192000, 640, 48000, 2},
      {"a mean past 640", XingFile(h48, 100), 192003, 128, 48000, 12},
      {"a mean of 16", XingFile(h48, 1000), 48000, 16, 48000, 24},
      {"a mean under 16", XingFile(h48, 1000), 47999, 128, 48000, 2},
      // 48000 × 100000 ÷ 1 ÷ 1000 ÷ 144 is 33,333 kbit/s.
      {"a mean of 33,333", XingFile(h48, 1), 100000, 128, 48000, 6},
      {"count 0", XingFile(h44, 0), 4000000, 128, 44100, 250},
      {"count 2^31", XingFile(h44, 0x80000000), 4000000, 128, 44100, 250},
      // The tag frame's own 64 kbit/s is not the audio's.
      {"count 0 in a tag frame at 64 kbit/s",
       TagFrame(k64kHeader, "Xing", 36, 0) + h44, 4000000, 128, 44100, 250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Track = TrackInfo();
    Analyse(c.bytes, c.size);
    EXPECT_EQ(Track.IsVbr, -1);
    EXPECT_EQ(Track.Bitrate, c.bitrate);
    EXPECT_EQ(Track.Frequency, c.frequency);
    EXPECT_EQ(Track.Length, c.length);
  }
}

TEST_F(TrackInfoTest, UndefinedResultsWriteNothing) {
  struct Case {
    const char* what;
    std::string bytes;
    uint64_t size;
  };
  // The header after a tag frame is decoded whatever its rate.
  const std::string info = TagFrame(kFrameHeader, "Info", 36, 0);
  const Case cases[] = {
      {"sample-rate index 3", Confirmed(Bytes({0xFF, 0xFB, 0x9C, 0x64})), 4000},
      {"bit-rate index 15", Confirmed(Bytes({0xFF, 0xFB, 0xF0, 0x64})), 4000},
      {"free format", Confirmed(Bytes({0xFF, 0xFB, 0x00, 0x64})), 4000},
      {"bit-rate index 15 after a tag frame",
       info + Bytes({0xFF, 0xFB, 0xF0, 0x64}), 4000},
      {"free format after a tag frame", info + Bytes({0xFF, 0xFB, 0x00, 0x64}),
       4000},
      {"no frame", "", 4000},
      {"short file", Confirmed(kFrameHeader), 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TrackInfo before;
    before.Bitrate = 1;
    before.Frequency = 2;
    before.Length = 3;
    before.Mode = before.Emphasis = before.Padding = before.Crc =
        before.Copyright = before.Original = before.PrivateBit = "old";
    before.Version = before.Layer = 4;
    Track = before;
    Analyse(c.bytes, c.size);
    for (const auto& [text, old] : {std::pair{&Track.Mode, &before.Mode},
                                    {&Track.Emphasis, &before.Emphasis},
                                    {&Track.Padding, &before.Padding},
                                    {&Track.Crc, &before.Crc},
                                    {&Track.Copyright, &before.Copyright},
                                    {&Track.Original, &before.Original},
                                    {&Track.PrivateBit, &before.PrivateBit}})
      EXPECT_EQ(*text, *old);
    EXPECT_EQ(Track.Bitrate, 1);
    EXPECT_EQ(Track.Frequency, 2);
    EXPECT_EQ(Track.Length, 3);
    EXPECT_EQ(Track.Version, 4);
    EXPECT_EQ(Track.Layer, 4);
  }
}

TEST_F(TrackInfoTest, LengthOfFilesPast256MiB) {
  // 4 GiB at 128 kbit/s: 2^32 × 8 ÷ 128 ÷ 1000 = 268,435.456 seconds.
  Analyse(Confirmed(kFrameHeader), uint64_t{1} << 32);
  EXPECT_EQ(Track.Length, 268435);
}

TEST_F(TrackInfoTest, UnreadableFile) {
  std::string err;
  EXPECT_FALSE(GetTrackInfo(::testing::TempDir() + "quillvane-missing.mp3",
                            true, true, &err));
  EXPECT_NE(err, "");
  EXPECT_EQ(Track.Genre, 0);
}

// Expected figures from tests/data/make-fixtures.sh: lame's frame count
// (116 for each), its constant rate, the file sizes, the 3-second tone, and
// the walks of the frames.
TEST_F(TrackInfoTest, EncodedFiles) {
  struct Case {
    const char* file;
    int16_t bitrate;
    int32_t frequency;
    int32_t length;
    const char* mode;
    int16_t is_vbr;
    int32_t frames;
    const char* title;
    const char* artist;
  };
  const Case cases[] = {
      {"cbr-stereo.mp3", 32, 44100, 3, "joint stereo", 0, 0, "", ""},
      {"cbr-stereo-tagged.mp3", 32, 44100, 3, "joint stereo", 0, 0, "Song",
       "Band"},
      // 44100 × 13081 ÷ 116 ÷ 1000 ÷ 144 = 34.53 kbit/s.
      {"vbr-stereo.mp3", 35, 44100, 3, "joint stereo", -1, 116, "", ""},
      // 44100 × 13003 ÷ 116 ÷ 1000 ÷ 144 = 34.33 kbit/s.
      {"vbr-mono.mp3", 34, 44100, 3, "single channel", -1, 116, "", ""},
      // 40,155 bytes of ID3v2 tag with the picture, then the tagged audio.
      {"id3v2-picture.mp3", 32, 44100, 3, "joint stereo", 0, 0, "Song", "Band"},
      {"ape-before-id3v1.mp3", 32, 44100, 3, "joint stereo", 0, 0, "Song",
       "Band"},
      // Its Info frame is at 64 kbit/s, its audio at 128: 48,691 bytes.
      {"info-frame-at-64k.mp3", 128, 44100, 3, "joint stereo", 0, 0, "", ""},
      // No MPEG-1 Layer III frame, only a false header in the payload.
      {"mpeg2-false-sync.mp3", 0, 0, 0, "", 0, 0, "", ""},
      {"layer2-false-sync.mp3", 0, 0, 0, "", 0, 0, "", ""},
      // 600 bytes of junk with a false header, then cbr-stereo.mp3.
      {"false-sync-in-junk.mp3", 32, 44100, 3, "joint stereo", 0, 0, "", ""},
      // vbr-mono.mp3 with a VBRI header in place of its Xing header.
      {"vbri-mono.mp3", 34, 44100, 3, "single channel", -1, 116, "", ""},
      // A minute's count of 2298 in 20,480 bytes would be 2.73 kbit/s; the
      // first audio frame is at 40: 20480 × 8 ÷ 40 ÷ 1000 = 4.1 seconds.
      {"vbr-first-20k.mp3", 40, 44100, 4, "joint stereo", -1, 2298, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Track = TrackInfo();
    std::string err;
    ASSERT_TRUE(GetTrackInfo(DataFile(c.file), true, true, &err)) << err;
    EXPECT_EQ(Track.Version, c.frequency ? 1 : 0);
    EXPECT_EQ(Track.Layer, c.frequency ? 3 : 0);
    EXPECT_EQ(Track.Frequency, c.frequency);
    EXPECT_EQ(Track.Bitrate, c.bitrate);
    EXPECT_EQ(Track.Length, c.length);
    EXPECT_EQ(Track.Mode, c.mode);
    EXPECT_EQ(Track.IsVbr, c.is_vbr);
    EXPECT_EQ(Track.VbrFrames, c.frames);
    // lame pads the tag's texts with NULs.
    EXPECT_EQ(Track.Title.substr(0, Track.Title.find('\0')), c.title);
    EXPECT_EQ(Track.Artist.substr(0, Track.Artist.find('\0')), c.artist);
    EXPECT_EQ(Track.HasTag, *c.title ? -1 : 0);
  }
}

}  // namespace
