#include "analysis/stream_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "analysis/bit_strings.h"
#include "analysis/track_info.h"
#include "tests/scratch_file.h"

namespace {

std::string Bytes(std::initializer_list<uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// MPEG-1 Layer III, no CRC, 128 kbit/s, 44100 Hz; joint stereo or single
// channel.
const std::string kStereoHeader = Bytes({0xFF, 0xFB, 0x90, 0x64});
const std::string kMonoHeader = Bytes({0xFF, 0xFB, 0x90, 0xC4});
const std::string kDualHeader = Bytes({0xFF, 0xFB, 0x90, 0x84});

std::string Bits(const std::string& header) {
  auto b = [&](size_t i) { return static_cast<uint8_t>(header[i]); };
  return BytesToBits({0, b(0), b(1), b(2), b(3)});
}

// An ID3v2 header for a tag body of `size` bytes.
std::string Id3v2(uint8_t version, uint8_t flags, uint32_t size) {
  return Bytes({'I', 'D', '3', version, 0, flags,
                static_cast<uint8_t>(size >> 21 & 0x7F),
                static_cast<uint8_t>(size >> 14 & 0x7F),
                static_cast<uint8_t>(size >> 7 & 0x7F),
                static_cast<uint8_t>(size & 0x7F)});
}

using Puts = std::vector<std::pair<uint64_t, std::string>>;

StreamHeader Read(const Puts& puts, uint64_t size, bool wantTag = true,
                  bool wantHeader = true) {
  ScratchFile file("stream");
  for (const auto& [offset, bytes] : puts) file.Put(offset, bytes);
  file.Resize(size);
  StreamHeader header;
  std::string err;
  EXPECT_TRUE(ReadStream(file.path(), wantTag, wantHeader, &header, &err))
      << err;
  return header;
}

class StreamReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { Track = TrackInfo(); }
};

TEST_F(StreamReaderTest, FrameSearch) {
  struct Case {
    const char* what;
    Puts puts;
    uint64_t size;
    std::string header;  // expected, empty when none is found
    uint64_t audio_size;
  };
  const std::string h = kStereoHeader;
  // Empty tags one after another, more than are skipped: the search then
  // starts at the first one left, and still finds the frame behind it.
  Puts many_tags;
  for (int i = 0; i < 17; ++i) many_tags.push_back({i * 10, Id3v2(3, 0, 0)});
  many_tags.push_back({170, h});
  const Case cases[] = {
      {"at position 1", {{0, h}}, 1000, h, 1000},
      {"0xFF at position 5000", {{4999, h}}, 6000, h, 6000},
      {"0xFF at position 5001", {{5000, h}}, 6000, "", 0},
      {"FF FF FB: the second 0xFF starts it", {{0, "\xFF" + h}}, 1000, h, 1000},
      {"MPEG-2 and Layer I passed over",
       {{0, Bytes({0xFF, 0xF3, 0x90, 0x64})},
        {10, Bytes({0xFF, 0xFD, 0x90, 0x64})},
        {20, Bytes({0xFF, 0xFA, 0x90, 0x64})}},
       1000,
       Bytes({0xFF, 0xFA, 0x90, 0x64}),
       1000},
      {"a file of 256 bytes", {{0, h}}, 256, h, 256},
      {"a file of 255 bytes", {{0, h}}, 255, "", 0},
      // The rest of the header lies past the end and reads as zeros.
      {"sync in the last two bytes",
       {{254, "\xFF\xFB"}},
       256,
       Bytes({0xFF, 0xFB, 0, 0}),
       256},
      {"nothing", {}, 20000, "", 0},

      // Leading ID3v2 tags are skipped, with any false sync inside them, and
      // left out of the audio size.
      {"behind an ID3v2 tag",
       {{0, Id3v2(3, 0, 6000)}, {100, h}, {6010, h.substr(0, 3) + "\xC4"}},
       12000,
       h.substr(0, 3) + "\xC4",
       12000 - 6010},
      {"chained tags, the second of version 4 with a footer",
       {{0, Id3v2(3, 0, 100)}, {110, Id3v2(4, 0x10, 50)}, {180 + 4999, h}},
       10000,
       h,
       10000 - 180},
      {"version 4 without a footer",
       {{0, Id3v2(4, 0, 50)}, {60, h}},
       1000,
       h,
       940},
      {"version 2", {{0, Id3v2(2, 0, 50)}, {60, h}}, 1000, h, 940},
      {"seventeen tags", many_tags, 1000, h, 1000 - 160},
      // Not a tag: the search starts at position 1 and finds the sync in it.
      {"size byte with its top bit set",
       {{0, Id3v2(3, 0, 50).replace(9, 1, "\x80")}, {40, h}},
       1000,
       h,
       1000},
      {"major version 5", {{0, Id3v2(5, 0, 50)}, {40, h}}, 1000, h, 1000},
      {"tag longer than the file",
       {{0, Id3v2(3, 0, 5000)}, {100, h}},
       2000,
       "",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StreamHeader header = Read(c.puts, c.size);
    EXPECT_EQ(header.bits, c.header.empty() ? "" : Bits(c.header));
    if (!c.header.empty()) {
      EXPECT_EQ(header.audio_size, c.audio_size);
    }
  }
}

TEST_F(StreamReaderTest, VbrCheck) {
  struct Case {
    const char* what;
    std::string header;
    size_t offset;  // of the four letters
    const char* letters;
    int16_t is_vbr;
    int32_t frames;
  };
  const std::string count = Bytes({0x00, 0x00, 0x2F, 0x3A});
  const Case cases[] = {
      {"stereo at 36", kStereoHeader, 36, "Xing", -1, 12090},
      {"dual channel at 36", kDualHeader, 36, "Xing", -1, 12090},
      {"single channel at 21", kMonoHeader, 21, "Xing", -1, 12090},
      {"single channel at 36", kMonoHeader, 36, "Xing", 0, -7},
      {"stereo at 21", kStereoHeader, 21, "Xing", 0, -7},
      {"lower case", kStereoHeader, 36, "xing", 0, -7},
      {"LAME's constant-rate Info", kStereoHeader, 36, "Info", 0, -7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Track.IsVbr = 5;
    Track.VbrFrames = -7;
    Read({{100, c.header},
          {100 + c.offset, c.letters},
          {100 + c.offset + 8, count}},
         1000);
    EXPECT_EQ(Track.IsVbr, c.is_vbr);
    EXPECT_EQ(Track.VbrFrames, c.frames);
  }
}

TEST_F(StreamReaderTest, VbrCountAboveSixteenBits) {
  Read({{0, kStereoHeader}, {36, "Xing"}, {44, Bytes({0, 0x01, 0x86, 0xA0})}},
       1000);
  EXPECT_EQ(Track.VbrFrames, 100000);
}

TEST_F(StreamReaderTest, VbrCountPastTheEndReadsAsZero) {
  Track.VbrFrames = -7;
  Read({{300 - 40, kStereoHeader}, {300 - 4, "Xing"}}, 300);
  EXPECT_EQ(Track.IsVbr, -1);
  EXPECT_EQ(Track.VbrFrames, 0);
}

TEST_F(StreamReaderTest, FlagsChooseWhatIsRead) {
  const std::string tagged = DataFile("cbr-stereo-tagged.mp3");
  StreamHeader header;
  std::string err;

  Track.IsVbr = -1;
  ASSERT_TRUE(ReadStream(tagged, true, false, &header, &err)) << err;
  EXPECT_EQ(header.bits, "");
  EXPECT_EQ(Track.IsVbr, -1);
  EXPECT_EQ(Track.HasTag, -1);

  Track = TrackInfo();
  ASSERT_TRUE(ReadStream(tagged, false, true, &header, &err)) << err;
  EXPECT_EQ(header.bits.size(), 32u);
  EXPECT_EQ(Track.HasTag, 0);
  EXPECT_EQ(Track.Genre, 0);
}

TEST_F(StreamReaderTest, ShortFileLeavesTheRecord) {
  // A tag in the last 128 bytes would be found if the file were analysed.
  Read({{0, kStereoHeader}, {255 - 128, "TAGSong"}}, 255);
  EXPECT_EQ(Track.HasTag, 0);
  EXPECT_EQ(Track.Title, "");
  EXPECT_EQ(Track.Genre, 0);
}

TEST_F(StreamReaderTest, UnreadableFile) {
  StreamHeader header;
  for (const std::string& path :
       {::testing::TempDir() + "quillvane-missing.mp3", ::testing::TempDir()}) {
    std::string err;
    EXPECT_FALSE(ReadStream(path, true, true, &header, &err)) << path;
    EXPECT_NE(err, "") << path;
  }
}

}  // namespace
