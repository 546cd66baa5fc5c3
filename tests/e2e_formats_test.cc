// SPDX-License-Identifier: MIT
// FLAC, Ogg and MP4 files end to end: the real quillvane against the real
// peer on a private session bus.
#include <fstream>
#include <string>

#include "tests/bus_fixture.h"
#include "tests/fixtures.h"
#include "tests/format_fixtures.h"

namespace {

class EndToEndFormats : public BusTest {};

TEST_F(EndToEndFormats, FilesReportTheirFiguresAndTags) {
  // The figures as audio_format_test.cc works them out from the fixtures.
  struct Case {
    const char* file;
    std::string tail;  // what follows "//Mp3.Msg "; {} stands for the path
  } cases[] = {
      {"flac-tagged.flac", "id3;Song;Band;42;8000;2"},
      {"flac-untagged.flac", "file;{};42;8000;2"},
      {"flac-no-total.flac", "file;{};0;0;0"},
      {"vorbis-tagged.ogg", "id3;Song;Band;5;8000;2"},
      {"vorbis-chained.ogg", "id3;Song;Band;0;0;0"},
      {"opus-tagged.opus", "id3;Song;Band;9;48000;2"},
      {"opus-pre-skip.opus", "file;{};9;48000;1"},
      {"flac-in-ogg.oga", "id3;Song;Band;42;8000;2"},
      {"aac-faststart.m4a", "id3;Song;Band;17;8000;2"},
      {"aac-moov-at-end.m4a", "file;{};17;8000;2"},
      {"alac-96k.m4a", "id3;Song;Band;4;96000;1"},
      {"vorbis-cut-in-audio.ogg", "file;{};4;8000;7"},
      {"opus-cut-in-audio.opus", "file;{};9;48000;2"},
      {"flac-in-ogg-cut-in-audio.oga", "file;{};18;8000;2"},
      {"mp3-in-mp4.m4a", "file;{};32;44100;2"},
      {"mpeg2-mp3-in-mp4.m4a", "file;{};16;22050;2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = DataFile(c.file);
    ExpectReported(path, c.tail);
  }
}

TEST_F(EndToEndFormats, OwnTagThenId3v2ThenId3v1) {
  std::string flac = FileBytes(DataFile("flac-tagged.flac"));
  std::string untagged = FileBytes(DataFile("flac-untagged.flac"));
  std::string mp3 = FileBytes(DataFile("cbr-stereo.mp3"));
  // A trailing ID3v1 tag is not audio: the rate stays 42.
  struct Case {
    const char* name;
    std::string bytes;
    std::string tail;
  } cases[] = {
      {"own-and-id3v1.flac", flac + Id3v1("One", "Two"),
       "id3;Song;Band;42;8000;2"},
      {"id3v1-only.flac", untagged + Id3v1("One", "Two"),
       "id3;One;Two;42;8000;2"},
      // For these formats the leading ID3v2 tag comes before ID3v1.
      {"id3v2-and-id3v1.flac",
       Id3v2Pair("Caf\xE9", "Tags") + untagged + Id3v1("One", "Two"),
       "id3;Caf\xC3\xA9;Tags;42;8000;2"},
      // An MP3 whose junk after the ID3v2 tag starts as an Ogg page does.
      {"ogg-junk.mp3",
       Id3v2(3, 0, 10) + std::string(10, '\0') + "OggS" +
           std::string(60, '\0') + mp3 + Id3v1("One", "Two"),
       "id3;One;Two;32;44100;3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir_ + "/" + c.name;
    std::ofstream(path, std::ios::binary) << c.bytes;
    ExpectReported(path, c.tail);
  }
}

}  // namespace
