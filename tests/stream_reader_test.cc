// SPDX-License-Identifier: MIT
#include "analysis/stream_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "analysis/bit_strings.h"
#include "analysis/track_record.h"
#include "tests/fixtures.h"
#include "tests/scratch_file.h"

namespace {

// kFrameHeader in single and dual channel, k64kHeader in single channel,
// and 64 kbit/s at 48000 Hz (192-byte frames).
const std::string kMonoHeader = Bytes({0xFF, 0xFB, 0x90, 0xC4});
// The top two bits of the last byte are the channel mode: 0xC4 starts with 11 (single channel),
// 0x84 with 10 (dual channel). Dual channel still carries two channels, so VbrCheck expects it to
// behave like stereo.
const std::string kDualHeader = Bytes({0xFF, 0xFB, 0x90, 0x84});
const std::string k64kMonoHeader = Bytes({0xFF, 0xFB, 0x50, 0xC4});
const std::string k64kAt48kHeader = Bytes({0xFF, 0xFB, 0x54, 0x64});

// Gives the digits that header.bits should hold for a four-byte header. The list carries a 0 ahead
// of the header bytes, yet the result is compared with a string of 32 digits. The cast is needed
// because char may be signed and would not fit the byte list without narrowing. `header` must have
// at least four bytes.
std::string Bits(const std::string& header) {
  auto b = [&](size_t i) { return static_cast<uint8_t>(header[i]); };
  return BytesToBits({0, b(0), b(1), b(2), b(3)});
}

using Puts = std::vector<std::pair<uint64_t, std::string>>;

// Builds a file from pieces at given offsets, runs ReadStream on it and returns the header. The
// tag and VBR results are left in the global Track, and the extras are dropped. It checks with
// EXPECT_TRUE because the ASSERT macros need a function that returns void.
StreamHeader Read(const Puts& puts, uint64_t size, bool wantTag = true,
                  bool wantHeader = true) {
  ScratchFile file("stream");
  for (const auto& [offset, bytes] : puts) file.Put(offset, bytes);
  // The size is set after the pieces are written, so it can also cut them: a 417-byte frame with
  // size 416 loses its last byte.
  file.Resize(size);
  StreamHeader header;
  TrackExtras extras;
  std::string err;
  EXPECT_TRUE(
      ReadStream(file.path(), wantTag, wantHeader, &header, &extras, &err))
      << err;
  return header;
}

class StreamReaderTest : public ::testing::Test {
 protected:
  // Track is a global that ReadStream writes, so without this reset one test's results would show
  // up in the next.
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
  const std::string h = kFrameHeader;
  // One frame of 417 bytes (144 × 128000 ÷ 44100, rounded down) with nothing behind it, so that a
  // case can choose what follows.
  const std::string frame = Frame(h);
  const std::string confirmed = Confirmed(h);
  // 320 kbit/s at 32000 Hz, padded: the longest frame, 1441 bytes.
  const std::string longest = Bytes({0xFF, 0xFB, 0xEA, 0x64});
  // 0xFA differs from 0xFB in its lowest bit, which is clear when a CRC follows the header. 0x92
  // below sets the padding bit, making the frame 418 bytes, so its next header sits one byte
  // later.
  const std::string crc = Bytes({0xFF, 0xFA, 0x90, 0x64});
  const std::string padded = Bytes({0xFF, 0xFB, 0x92, 0x64});
  // Empty tags one after another, more than are skipped: the search then
  // starts at the first one left, and still finds the frame behind it.
  Puts many_tags;
  // Bare 10-byte tag headers at 0, 10, ... 160, with the audio at 170. The expected audio size of
  // 1000 - 160 means that sixteen are skipped and the seventeenth counts as audio.
  for (int i = 0; i < 17; ++i) many_tags.push_back({i * 10, Id3v2(3, 0, 0)});
  many_tags.push_back({170, confirmed});
  // Positions in the case names count from 1, while offsets count from 0: position 5000 is offset
  // 4999, the last place where a frame may start. That count begins anew behind skipped tags. In
  // the chained case the tags take 110 bytes and 10 + 50 + 10 bytes, so the last start is 180 +
  // 4999.
  const Case cases[] = {
      {"at position 1", {{0, confirmed}}, 1000, h, 1000},
      {"0xFF at position 5000", {{4999, confirmed}}, 6000, h, 6000},
      {"0xFF at position 5001", {{5000, confirmed}}, 6000, "", 0},
      {"FF FF FB: the second 0xFF starts it",
       {{0, "\xFF" + confirmed}},
       1000,
       h,
       1000},
      {"MPEG-2 and Layer I passed over",
       {{0, Bytes({0xFF, 0xF3, 0x90, 0x64})},
        {10, Bytes({0xFF, 0xFD, 0x90, 0x64})},
        {20, Confirmed(crc)}},
       1000,
       crc,
       1000},
      {"a file of 256 bytes",
       {{0, Confirmed(k64kAt48kHeader)}},
       256,
       k64kAt48kHeader,
       256},
      {"a file of 255 bytes", {{0, Confirmed(k64kAt48kHeader)}}, 255, "", 0},
      // Free format, and its header runs past the end.
      {"sync in the last two bytes", {{254, "\xFF\xFB"}}, 256, "", 0},
      {"nothing", {}, 20000, "", 0},

      // What confirms a frame: the next header, or the end of the audio.
      {"a lone header", {{0, h}}, 1000, "", 0},
      {"next header at another sample rate",
       {{0, frame + Bytes({0xFF, 0xFB, 0x94, 0x64})}},
       1000,
       "",
       0},
      {"next header of MPEG-2",
       {{0, frame + Bytes({0xFF, 0xF3, 0x90, 0x64})}},
       1000,
       "",
       0},
      {"next header a byte late", {{0, frame + '\0' + h}}, 1000, "", 0},
      {"the padding byte", {{0, Confirmed(padded)}}, 1000, padded, 1000},
      {"a false sync before the frame",
       {{0, Bytes({0xFF, 0xFB, 0xE4, 0x64})}, {10, confirmed}},
       1000,
       h,
       1000},
      {"free format",
       {{0, Bytes({0xFF, 0xFB, 0x00, 0x64})}, {417, h}},
       1000,
       "",
       0},
      {"ends at the end of the file", {{0, frame}}, 417, h, 417},
      {"runs past the end of the file", {{0, frame}}, 416, "", 0},
      {"ends where an ID3v1 tag starts", {{0, frame + "TAG"}}, 1000, h, 1000},
      {"... an APEv2 tag", {{0, frame + "APETAGEX"}}, 1000, h, 1000},
      {"... an ID3v2 tag", {{0, frame + "ID3"}}, 1000, h, 1000},
      {"... a Lyrics3 tag", {{0, frame + "LYRICSBEGIN"}}, 1000, h, 1000},
      {"not a tag's name", {{0, frame + "tag"}}, 1000, "", 0},
      {"the longest frame at position 5000",
       {{4999, Confirmed(longest)}},
       7000,
       longest,
       7000},
      {"... ending where a Lyrics3 tag starts",
       {{4999, Frame(longest) + "LYRICSBEGIN"}},
       7000,
       longest,
       7000},

      // Leading ID3v2 tags are skipped, with any false sync inside them, and
      // left out of the audio size.
      {"behind an ID3v2 tag",
       {{0, Id3v2(3, 0, 6000)},
        {100, confirmed},
        {6010, Confirmed(kMonoHeader)}},
       12000,
       kMonoHeader,
       12000 - 6010},
      {"chained tags, the second of version 4 with a footer",
       {{0, Id3v2(3, 0, 100)},
        {110, Id3v2(4, 0x10, 50)},
        {180 + 4999, confirmed}},
       10000,
       h,
       10000 - 180},
      {"version 4 without a footer",
       {{0, Id3v2(4, 0, 50)}, {60, confirmed}},
       1000,
       h,
       940},
      {"version 2", {{0, Id3v2(2, 0, 50)}, {60, confirmed}}, 1000, h, 940},
      {"seventeen tags", many_tags, 1000, h, 1000 - 160},
      // Not a tag: the search starts at position 1 and finds the sync in it.
      {"size byte with its top bit set",
       {{0, Id3v2(3, 0, 50).replace(9, 1, "\x80")}, {40, confirmed}},
       1000,
       h,
       1000},
      {"major version 5",
       {{0, Id3v2(5, 0, 50)}, {40, confirmed}},
       1000,
       h,
       1000},
      {"tag longer than the file",
       {{0, Id3v2(3, 0, 5000)}, {100, confirmed}},
       2000,
       "",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StreamHeader header = Read(c.puts, c.size);
    // Bits() would index past the end of an empty string, so the case without a frame is compared
    // with "" instead.
    EXPECT_EQ(header.bits, c.header.empty() ? "" : Bits(c.header));
    if (!c.header.empty()) {
      // The size counts from the end of the skipped tags, not from the frame found: a frame at
      // offset 4999 in a file of 6000 bytes still gives 6000.
      EXPECT_EQ(header.audio_size, c.audio_size);
    }
  }
}

// The header returned is the one behind the tag frame, while the VBR fields come from the tag
// frame itself. At 64 kbit/s and 44100 Hz that frame is 208 bytes long, so the audio header is
// read at offset 208. Nothing confirms this second header in turn. Where no frame follows, the tag
// frame's own header stands.
TEST_F(StreamReaderTest, TagFrameGivesWayToTheNextFrame) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string header;  // expected
    int16_t is_vbr;
    int32_t frames;
  };
  const std::string h = kFrameHeader;
  const Case cases[] = {
      // ffmpeg 6 writes the Info frame of a 128 kbit/s file at 64.
      {"Info at 64 kbit/s", TagFrame(k64kHeader, "Info", 36, 116) + h, h, 0,
       -7},
      {"Xing", TagFrame(k64kHeader, "Xing", 36, 116) + h, h, -1, 116},
      {"Xing, single channel",
       TagFrame(k64kMonoHeader, "Xing", 21, 116) + kMonoHeader, kMonoHeader, -1,
       116},
      {"VBRI, single channel",
       TagFrame(k64kMonoHeader, "VBRI", 36, 116) + kMonoHeader, kMonoHeader, -1,
       116},
      {"a tag frame that ends the audio",
       TagFrame(k64kHeader, "Info", 36, 116) + "TAG", k64kHeader, 0, -7},
      {"a frame without a tag", Frame(k64kHeader) + h, k64kHeader, 0, -7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Neither 5 nor -7 is a value the reader is expected to write. A 0 in IsVbr therefore shows
    // that it was written, and a surviving -7 that the count was left alone, as it is for "Info".
    Track.IsVbr = 5;
    Track.VbrFrames = -7;
    StreamHeader header = Read({{0, c.bytes}}, 1000);
    EXPECT_EQ(header.bits, Bits(c.header));
    EXPECT_EQ(Track.IsVbr, c.is_vbr);
    EXPECT_EQ(Track.VbrFrames, c.frames);
  }
}

TEST_F(StreamReaderTest, VbrCheck) {
  struct Case {
    const char* what;
    std::string header;
    // Counted from the start of the frame. "Xing" follows the 4-byte header and the side
    // information, which is 32 bytes for two channels and 17 for one: 36 or 21. "VBRI" stands at
    // 36 in both cases.
    size_t offset;  // of the four letters
    const char* letters;
    int16_t is_vbr;
    int32_t frames;
  };
  const Case cases[] = {
      {"stereo at 36", kFrameHeader, 36, "Xing", -1, 12090},
      {"dual channel at 36", kDualHeader, 36, "Xing", -1, 12090},
      {"single channel at 21", kMonoHeader, 21, "Xing", -1, 12090},
      {"single channel at 36", kMonoHeader, 36, "Xing", 0, -7},
      {"stereo at 21", kFrameHeader, 21, "Xing", 0, -7},
      {"lower case", kFrameHeader, 36, "xing", 0, -7},
      {"LAME's constant-rate Info", kFrameHeader, 36, "Info", 0, -7},
      // Fraunhofer's header, its count 14 bytes on.
      {"VBRI at 36", kFrameHeader, 36, "VBRI", -1, 12090},
      {"VBRI at 36, single channel", kMonoHeader, 36, "VBRI", -1, 12090},
      {"VBRI at 21, single channel", kMonoHeader, 21, "VBRI", 0, -7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Track.IsVbr = 5;
    Track.VbrFrames = -7;
    // The frame starts at offset 100, so letters looked for at a fixed place in the file, not in
    // the frame, would be missed. The second header confirms the tag frame.
    Read({{100, TagFrame(c.header, c.letters, c.offset, 12090) + c.header}},
         1000);
    EXPECT_EQ(Track.IsVbr, c.is_vbr);
    EXPECT_EQ(Track.VbrFrames, c.frames);
  }
}

TEST_F(StreamReaderTest, VbrCountAboveSixteenBits) {
  // 100000 needs 17 bits; its low 16 bits alone would read as 34464.
  Read({{0, TagFrame(kFrameHeader, "Xing", 36, 100000) + kFrameHeader}}, 1000);
  EXPECT_EQ(Track.VbrFrames, 100000);
}

// The header is at 260 and "Xing" at 260 + 36 = 296, so the letters just fit into the 300 bytes.
// The frame would end at 677, though, so it is not accepted, and the VBR fields must keep their
// old values.
TEST_F(StreamReaderTest, XingFrameRunningPastTheEndIsNoFrame) {
  Track.IsVbr = 5;
  Track.VbrFrames = -7;
  StreamHeader header =
      Read({{300 - 40, kFrameHeader}, {300 - 4, "Xing"}}, 300);
  EXPECT_EQ(header.bits, "");
  EXPECT_EQ(Track.IsVbr, 5);
  EXPECT_EQ(Track.VbrFrames, -7);
}

TEST_F(StreamReaderTest, FlagsChooseWhatIsRead) {
  const std::string tagged = DataFile("cbr-stereo-tagged.mp3");
  StreamHeader header;
  TrackExtras extras;
  std::string err;

  // A value to be preserved: with wantHeader false the VBR check must not touch it.
  Track.IsVbr = -1;
  ASSERT_TRUE(ReadStream(tagged, true, false, &header, &extras, &err)) << err;
  EXPECT_EQ(header.bits, "");
  EXPECT_EQ(Track.IsVbr, -1);
  EXPECT_EQ(Track.HasTag, -1);

  // Clears the HasTag of -1 left by the first read; otherwise the check for 0 below would fail
  // even if the second read ignored the tag.
  Track = TrackInfo();
  ASSERT_TRUE(ReadStream(tagged, false, true, &header, &extras, &err)) << err;
  EXPECT_EQ(header.bits.size(), 32u);
  EXPECT_EQ(Track.HasTag, 0);
  EXPECT_EQ(Track.Genre, 0);
}

TEST_F(StreamReaderTest, Id3v2TextsGoBesideTheRecordAndFollowTheTagFlag) {
  // Two ID3v2.3 text frames of 15 bytes: a four-letter name, a four-byte size, two flag bytes and
  // the content. The size of 5 covers the encoding byte 0 and four letters, but not the frame's
  // own ten-byte header.
  const std::string frames =
      Bytes({'T', 'I', 'T', '2', 0, 0, 0, 5, 0, 0, 0}) + "Song" +
      Bytes({'T', 'P', 'E', '1', 0, 0, 0, 5, 0, 0, 0}) + "Band";
  const std::string tag =
      Id3v2(3, 0, static_cast<uint32_t>(frames.size())) + frames;
  struct Case {
    bool wantTag, wantHeader;
    const char* title;
  } cases[] = {
      {true, true, "Song"},
      {true, false, "Song"},
      {false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.wantTag) + std::to_string(c.wantHeader));
    Track = TrackInfo();
    // Read() is not used here because it drops the extras that this test checks.
    ScratchFile file("tagged");
    file.Put(0, tag + Confirmed(kFrameHeader));
    StreamHeader header;
    TrackExtras extras;
    std::string err;
    ASSERT_TRUE(ReadStream(file.path(), c.wantTag, c.wantHeader, &header,
                           &extras, &err))
        << err;
    EXPECT_EQ(extras.title.bytes, c.title);
    EXPECT_EQ(extras.artist.bytes, c.title[0] ? "Band" : "");
    EXPECT_TRUE(extras.title.single_byte == (c.title[0] != 0));
    // The ID3v1 fields say that there is no ID3v1 tag.
    EXPECT_EQ(Track.HasTag, 0);
    EXPECT_EQ(Track.Title, "");
    // 255 means that a tag was looked for and not found; 0 is the value of a fresh record and
    // shows that the ID3v1 fields were not written.
    EXPECT_EQ(Track.Genre, c.wantTag ? 255 : 0);
  }
}

TEST_F(StreamReaderTest, ShortFileLeavesTheRecord) {
  // A tag in the last 128 bytes would be found if the file were analysed.
  Read({{0, kFrameHeader}, {255 - 128, "TAGSong"}}, 255);
  EXPECT_EQ(Track.HasTag, 0);
  EXPECT_EQ(Track.Title, "");
  EXPECT_EQ(Track.Genre, 0);
}

TEST_F(StreamReaderTest, UnreadableFile) {
  StreamHeader header;
  TrackExtras extras;
  // The second path is a directory, which some platforms let a program open for reading; it must
  // still end in failure with a message.
  for (const std::string& path :
       {::testing::TempDir() + "quillvane-missing.mp3", ::testing::TempDir()}) {
    // Declared inside the loop so that the first path's message cannot satisfy the check for the
    // second.
    std::string err;
    EXPECT_FALSE(ReadStream(path, true, true, &header, &extras, &err)) << path;
    EXPECT_NE(err, "") << path;
  }
}

}  // namespace
