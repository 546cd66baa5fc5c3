#include "analysis/track_info.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "tests/scratch_file.h"

namespace {

std::string Bytes(std::initializer_list<uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::string BigEndian(uint32_t n) {
  return Bytes({static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
}

class TrackInfoTest : public ::testing::Test {
 protected:
  void SetUp() override { Track = TrackInfo(); }

  // Analyses a file of `size` bytes (sparse beyond what is put in) that
  // starts with the frame `header`, and a "Xing" count when `frames` is set.
  void Analyse(const std::string& header, uint64_t size,
               const std::string* frames = nullptr) {
    ScratchFile file("decode");
    file.Put(0, header);
    if (frames) file.Put(36, std::string("Xing\0\0\0\x01", 8) + *frames);
    file.Resize(size);
    std::string err;
    ASSERT_TRUE(GetTrackInfo(file.path(), true, true, &err)) << err;
  }
};

TEST_F(TrackInfoTest, BeforeAnyAnalysis) {
  EXPECT_EQ(Track.Bitrate, 0);
  EXPECT_EQ(Track.Frequency, 0);
  EXPECT_EQ(Track.Length, 0);
  EXPECT_EQ(Track.Title, "");
  EXPECT_EQ(Track.Artist, "");
}

TEST_F(TrackInfoTest, ConstantRateWorkedExample) {
  Analyse(Bytes({0xFF, 0xFB, 0x90, 0x64}), 4000000);
  EXPECT_EQ(Track.Version, 1);
  EXPECT_EQ(Track.Layer, 3);
  EXPECT_EQ(Track.Crc, "no");
  EXPECT_EQ(Track.Bitrate, 128);
  EXPECT_EQ(Track.Frequency, 44100);
  EXPECT_EQ(Track.Padding, "no");
  EXPECT_EQ(Track.PrivateBit, "no");
  EXPECT_EQ(Track.Mode, "joint stereo");
  EXPECT_EQ(Track.Copyright, "no");
  EXPECT_EQ(Track.Original, "yes");
  EXPECT_EQ(Track.Emphasis, "no");
  EXPECT_EQ(Track.Length, 250);
  EXPECT_EQ(Track.IsVbr, 0);
  EXPECT_EQ(Track.HasTag, 0);
  EXPECT_EQ(Track.Genre, 255);
}

TEST_F(TrackInfoTest, SetBitsAndTables) {
  // FA: with CRC. 0xE7: 320 kbit/s (index 14), 48000 Hz, padding, private.
  // 0x0F: stereo, copyright, original, CCITT J 17.
  Analyse(Bytes({0xFF, 0xFA, 0xE7, 0x0F}), 400000);
  EXPECT_EQ(Track.Crc, "yes");
  EXPECT_EQ(Track.Bitrate, 320);
  EXPECT_EQ(Track.Frequency, 48000);
  EXPECT_EQ(Track.Padding, "yes");
  EXPECT_EQ(Track.PrivateBit, "yes");
  EXPECT_EQ(Track.Mode, "stereo");
  EXPECT_EQ(Track.Copyright, "yes");
  EXPECT_EQ(Track.Original, "yes");
  EXPECT_EQ(Track.Emphasis, "CCITT J 17");
  EXPECT_EQ(Track.Length, 10);

  // 32 kbit/s (index 1), 32000 Hz, dual channel, 50/15.
  Analyse(Bytes({0xFF, 0xFB, 0x18, 0x81}), 400000);
  EXPECT_EQ(Track.Bitrate, 32);
  EXPECT_EQ(Track.Frequency, 32000);
  EXPECT_EQ(Track.Mode, "dual channel");
  EXPECT_EQ(Track.Emphasis, "50/15");
  EXPECT_EQ(Track.Original, "no");
  EXPECT_EQ(Track.Length, 100);

  Analyse(Bytes({0xFF, 0xFB, 0x90, 0xC2}), 400000);
  EXPECT_EQ(Track.Mode, "single channel");
  EXPECT_EQ(Track.Emphasis, "reserved");
}

TEST_F(TrackInfoTest, VariableRate) {
  struct Case {
    const char* what;
    std::string header;
    uint64_t size;
    uint32_t frames;
    int16_t bitrate;
    int32_t frequency;
    int32_t length;
  };
  const std::string h44 = Bytes({0xFF, 0xFB, 0x90, 0x64});
  const std::string h48 = Bytes({0xFF, 0xFB, 0x94, 0x64});
  const Case cases[] = {
      // 126.65... kbit/s; the length comes from the unrounded rate.
      {"worked example", h44, 5000000, 12090, 127, 44100, 315},
      // 48000 × 771 ÷ 2 ÷ 1000 ÷ 144 is exactly 128.5, and 777 gives 129.5.
      {"half rounds down to even", h48, 771, 2, 128, 48000, 0},
      {"half rounds up to even", h48, 777, 2, 130, 48000, 0},
      // More than 16 bits: about 43 minutes at 44100 Hz.
      {"100,000 frames", h44, 41000000, 100000, 126, 44100, 2612},
      // Counts that cannot be divided by take the header's own rate.
      {"count 0", h44, 4000000, 0, 128, 44100, 250},
      {"count 2^31", h44, 4000000, 0x80000000, 128, 44100, 250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Track = TrackInfo();
    std::string frames = BigEndian(c.frames);
    Analyse(c.header, c.size, &frames);
    EXPECT_EQ(Track.IsVbr, -1);
    EXPECT_EQ(Track.Bitrate, c.bitrate);
    EXPECT_EQ(Track.Frequency, c.frequency);
    EXPECT_EQ(Track.Length, c.length);
  }
}

TEST_F(TrackInfoTest, UndefinedResultsWriteNothing) {
  struct Case {
    const char* what;
    std::string header;
    uint64_t size;
    uint32_t frames;  // a "Xing" header when not 0
  };
  const Case cases[] = {
      {"sample-rate index 3", Bytes({0xFF, 0xFB, 0x9C, 0x64}), 4000, 0},
      {"bit-rate index 15", Bytes({0xFF, 0xFB, 0xF0, 0x64}), 4000, 0},
      {"free format", Bytes({0xFF, 0xFB, 0x00, 0x64}), 4000, 0},
      // 48000 × 100000 ÷ 1 ÷ 1000 ÷ 144 is 33,333 kbit/s, past 16 bits.
      {"rate too large", Bytes({0xFF, 0xFB, 0x94, 0x64}), 100000, 1},
      {"no frame", "", 4000, 0},
      {"short file", Bytes({0xFF, 0xFB, 0x90, 0x64}), 255, 0},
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
    std::string frames = BigEndian(c.frames);
    Analyse(c.header, c.size, c.frames ? &frames : nullptr);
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
  Analyse(Bytes({0xFF, 0xFB, 0x90, 0x64}), uint64_t{1} << 32);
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
// (116 for each), its constant rate, the file sizes, and the 3-second tone.
TEST_F(TrackInfoTest, EncodedFiles) {
  struct Case {
    const char* file;
    int16_t bitrate;
    int32_t length;
    const char* mode;
    int16_t is_vbr;
    int32_t frames;
    const char* title;
    const char* artist;
  };
  const Case cases[] = {
      {"cbr-stereo.mp3", 32, 3, "joint stereo", 0, 0, "", ""},
      {"cbr-stereo-tagged.mp3", 32, 3, "joint stereo", 0, 0, "Song", "Band"},
      // 44100 × 13081 ÷ 116 ÷ 1000 ÷ 144 = 34.53 kbit/s.
      {"vbr-stereo.mp3", 35, 3, "joint stereo", -1, 116, "", ""},
      // 44100 × 13003 ÷ 116 ÷ 1000 ÷ 144 = 34.33 kbit/s.
      {"vbr-mono.mp3", 34, 3, "single channel", -1, 116, "", ""},
      // 40,155 bytes of ID3v2 tag with the picture, then the tagged audio.
      {"id3v2-picture.mp3", 32, 3, "joint stereo", 0, 0, "Song", "Band"},
      {"ape-before-id3v1.mp3", 32, 3, "joint stereo", 0, 0, "Song", "Band"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Track = TrackInfo();
    std::string err;
    ASSERT_TRUE(GetTrackInfo(DataFile(c.file), true, true, &err)) << err;
    EXPECT_EQ(Track.Version, 1);
    EXPECT_EQ(Track.Layer, 3);
    EXPECT_EQ(Track.Frequency, 44100);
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
