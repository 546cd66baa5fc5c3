// SPDX-License-Identifier: MIT
#include "analysis/tag_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "analysis/track_record.h"
#include "tests/fixtures.h"
#include "tests/scratch_file.h"

namespace {

// Runs ReadTag on a 1000-byte file that ends in `window` (256 bytes).
void ReadWindow(const std::string& window) {
  ASSERT_EQ(window.size(), 256u);
  ScratchFile file("tag");
  file.Put(1000 - 256, window);
  StreamFile stream;
  std::string err;
  ASSERT_TRUE(stream.Open(file.path(), &err)) << err;
  ReadTag(&stream, stream.Size());
}

class TagReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { Track = TrackInfo(); }
};

TEST_F(TagReaderTest, WellFormedTagWithBlankPadding) {
  ReadWindow(std::string(128, 'x') + Id3v1("Song", "Band", ' ', 7, 17));
  EXPECT_EQ(Track.HasTag, -1);
  EXPECT_EQ(Track.Title, "Song");
  EXPECT_EQ(Track.Artist, "Band");
  EXPECT_EQ(Track.Album, "Album");
  EXPECT_EQ(Track.Year, "1999");
  // 29 wide: the zero byte of an ID3v1.1 tag stays in the comment.
  EXPECT_EQ(Track.Comment,
            "Comment" + std::string(21, ' ') + std::string(1, '\0'));
  EXPECT_EQ(Track.TrackNo, "\x07");
  EXPECT_EQ(Track.Genre, 17);
  EXPECT_EQ(Track.TagSpare, "");
}

TEST_F(TagReaderTest, NulPaddingIsKept) {
  ReadWindow(std::string(128, 'x') + Id3v1("Song", "Band", '\0', 0, 0));
  EXPECT_EQ(Track.Title, "Song" + std::string(26, '\0'));
  EXPECT_EQ(Track.Genre, 0);
  EXPECT_EQ(Track.TrackNo, std::string(1, '\0'));
}

TEST_F(TagReaderTest, NoTagClearsEveryTagField) {
  Track.HasTag = -1;
  Track.Title = Track.Artist = Track.Album = Track.Year = Track.Comment =
      Track.TrackNo = "old";
  Track.Genre = 3;
  ReadWindow(std::string(256, 'x'));
  EXPECT_EQ(Track.HasTag, 0);
  for (const std::string* text : {&Track.Title, &Track.Artist, &Track.Album,
                                  &Track.Year, &Track.Comment, &Track.TrackNo})
    EXPECT_EQ(*text, "");
  EXPECT_EQ(Track.Genre, 255);
}

TEST_F(TagReaderTest, WhereTheTagStarts) {
  struct Case {
    const char* what;
    std::string window;
    std::string title;
    int16_t genre;
  };
  std::string audio(128, 'x');
  std::string early = audio;
  early.replace(39, 3, "Tag");  // window position 40
  early.replace(42, 30, Padded("Early", 30, ' '));
  // An APEv2 footer ends just before the ID3v1 tag; its "APETAGEX" holds the
  // letters of the tag's name.
  std::string ape = audio;
  ape.replace(128 - 32, 32,
              "APETAGEX" + std::string("\xD0\x07\0\0", 4) + std::string(20, 0));
  std::string late = std::string(199, 'x') + "tag" + Padded("Late", 54, ' ');
  std::string blank_genre = Id3v1("Song", "Band", ' ', 0, ' ');
  const Case cases[] = {
      // Its genre byte is then a blank of the artist field further on.
      {"in the audio bytes", early + Id3v1("Song", "Band").replace(0, 3, "XYZ"),
       "Early", 32},
      {"any letter case", audio + Id3v1("Song", "Band").replace(0, 3, "tAg"),
       "Song", 17},
      {"APEv2 footer in front", ape + Id3v1("Song", "Band"), "Song", 17},
      {"exact TAG at 129 before an earlier match",
       early + Id3v1("Song", "Band"), "Song", 17},
      // Fields past the window are cut or empty; the genre byte is gone.
      {"late in the window", late, "Late", 255},
      {"blank genre byte", audio + blank_genre, "Song", 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Track = TrackInfo();
    ReadWindow(c.window);
    EXPECT_EQ(Track.HasTag, -1);
    EXPECT_EQ(Track.Title, c.title);
    EXPECT_EQ(Track.Genre, c.genre);
  }
}

}  // namespace
