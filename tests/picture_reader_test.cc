// SPDX-License-Identifier: MIT
// The pictures of music files, through ReadPicture: each format's, the
// choice among several, the damaged ones, and what the copy reads.
#include "analysis/picture_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/picture_fixtures.h"
#include "tests/scratch_file.h"

namespace {

// Keeps what it is given, and checks the pieces' bound.
class Collector : public PictureSink {
 public:
  // EXPECT_ rather than ASSERT_, because a fatal assertion can't be used in a function that
  // returns a value. A piece that breaks the bound therefore fails the test, but its bytes are
  // still appended. The append copies them, so nothing here depends on the piece's memory after
  // the return.
  bool Take(std::string_view piece) override {
    EXPECT_FALSE(piece.empty());
    EXPECT_LE(piece.size(), kPictureChunk);
    bytes += piece;
    return true;
  }
  // Pieces joined in the order they came. Nothing clears it, so each read needs a Collector of its
  // own.
  std::string bytes;
};

// The outcome of one read. The picture is copied from the sink whether or not the read succeeded,
// so it means something only when ok is true.
struct Result {
  bool ok;
  std::string picture;
  // Starts empty and goes straight to ReadPicture, so an empty text after a failure means no
  // picture, and any other text a damaged one.
  std::string why;
};

Result ReadFrom(const std::string& path) {
  StreamFile file;
  std::string err;
  EXPECT_TRUE(file.Open(path, &err)) << err;
  Collector sink;
  Result r;
  r.ok = ReadPicture(&file, &sink, &r.why);
  r.picture = sink.bytes;
  return r;
}

// The picture of a file made of `bytes`, sparse up to `size`.
Result Read(const std::string& bytes, uint64_t size = 0) {
  ScratchFile file("picture");
  file.Put(0, bytes);
  // Only ever lengthens the file: the default of 0, or a size below the bytes' own, leaves it as
  // written.
  if (size > bytes.size()) file.Resize(size);
  return ReadFrom(file.path());
}

// The two differ in magic, length (700 and 500 bytes) and seed, so a comparison tells which one
// was chosen. Both hold FF 00 and FF E0, so a reader that leaves unsynchronisation in place gets
// other bytes.
const std::string kJpeg = Jpeg();
const std::string kPng = Png();

TEST(PictureReaderTest, EachFormatGivesItsFrontCoverElseItsFirstPicture) {
  // Flags 0x03 are unsynchronisation (0x02) and a data length (0x01). That length counts the body
  // before the 00s went in: 1 + 10 + 1 + 1 + 4 + 1 + 700 = 718, syncsafe 00 00 05 4E. The frame's
  // own size counts the lengthened body and these 4 bytes.
  std::string v24_front_unsync =
      Frame24("APIC",
              Syncsafe(static_cast<uint32_t>(ApicBody(3, kJpeg).size())) +
                  Unsynchronised(ApicBody(3, kJpeg)),
              0x03);
  // The description is FF FE 64 00 and its terminator 00 00, so three zeros stand in a row. A
  // search byte by byte would match at offset 3 and leave a stray 00 before the picture; the
  // terminator is at offset 4, on a two-byte boundary. The "d" is a literal of its own because it
  // would otherwise be read as a digit of the \xFE escape.
  std::string utf16_description = Bytes({1}) + "image/png" + '\0' + '\x03' +
                                  "\xFF\xFE" + "d" + '\0' +
                                  std::string(2, '\0') + kPng;
  struct Case {
    const char* what;
    std::string file;
    // Must match byte for byte, whatever format the tag declares: PicBody writes JPG before kPng
    // too, and that row still expects the PNG.
    std::string picture;
  } cases[] = {
      {"ID3v2.2, JPEG first, PNG the front cover",
       Id3v2File(2, Frame22("TT2", Bytes({0}) + "Song") +
                        Frame22("PIC", PicBody(0, kJpeg)) +
                        Frame22("PIC", PicBody(3, kPng))),
       kPng},
      {"ID3v2.3, PNG first, JPEG the front cover",
       Id3v2File(3, Frame23("APIC", ApicBody(0, kPng, "image/png")) +
                        Frame23("APIC", ApicBody(3, kJpeg))),
       kJpeg},
      {"ID3v2.3, no front cover: the first",
       Id3v2File(3, Frame23("APIC", ApicBody(4, kPng, "image/png")) +
                        Frame23("APIC", ApicBody(0, kJpeg))),
       kPng},
      {"ID3v2.3, the whole tag unsynchronised",
       Id3v2File(3,
                 Unsynchronised(Frame23("APIC", ApicBody(0, kPng)) +
                                Frame23("APIC", ApicBody(3, kJpeg))),
                 0x80),
       kJpeg},
      {"ID3v2.3 behind an extended header",
       Id3v2File(3,
                 BigEndian(6) + std::string(6, '\0') +
                     Frame23("APIC", ApicBody(3, kJpeg)),
                 0x40),
       kJpeg},
      {"ID3v2.4, PNG first, JPEG the front cover",
       Id3v2File(4, Frame24("APIC", ApicBody(1, kPng, "image/png")) +
                        Frame24("APIC", ApicBody(3, kJpeg))),
       kJpeg},
      {"ID3v2.4, a frame unsynchronised with its data length",
       Id3v2File(4, Frame24("APIC", ApicBody(0, kPng)) + v24_front_unsync),
       kJpeg},
      {"ID3v2.4, a frame unsynchronised without its data length",
       Id3v2File(4, Frame24("APIC", Unsynchronised(ApicBody(3, kJpeg)), 0x02)),
       kJpeg},
      {"ID3v2.4, a UTF-16 description",
       Id3v2File(4, Frame24("APIC", utf16_description)), kPng},
      {"FLAC, type 0 then type 3",
       FlacFile(44100, 44100,
                {FlacBlock(kPicture, PictureBlockBody(0, kPng, "image/png")),
                 FlacBlock(kPicture, PictureBlockBody(3, kJpeg))},
                std::string(100, 'a')),
       kJpeg},
      {"FLAC, type 0 alone",
       FlacFile(44100, 44100,
                {FlacBlock(kVorbisComment, VorbisComment(kSongBand)),
                 FlacBlock(kPicture, PictureBlockBody(0, kPng, "image/png"))},
                std::string(100, 'a')),
       kPng},
      {"Ogg Vorbis over many pages, type 0 then type 3",
       OggVorbisFile(
           {"TITLE=Song", PictureComment(0, kPng), PictureComment(3, kJpeg)}),
       kJpeg},
      {"Opus, one picture, the name in lower case",
       OpusFile({"metadata_block_picture=" +
                 Base64(PictureBlockBody(0, kPng, "image/png"))}),
       kPng},
      {"Opus, a picture whose bytes start inside a group of base64",
       OpusFile({PictureComment(3, kJpeg.substr(0, 301))}),
       kJpeg.substr(0, 301)},
      {"M4A, covr JPEG", M4aFile({{13, kJpeg}}), kJpeg},
      {"M4A, covr PNG after a BMP", M4aFile({{27, "BM"}, {14, kPng}}), kPng},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result r = Read(c.file);
    EXPECT_TRUE(r.ok) << r.why;
    // Compared inside EXPECT_TRUE so that a failure prints the size instead of hundreds of binary
    // bytes.
    EXPECT_TRUE(r.picture == c.picture) << r.picture.size();
  }
}

TEST(PictureReaderTest, AFormatsOwnPictureComesBeforeItsId3v2Tags) {
  std::string tag = Frame23("APIC", ApicBody(3, kPng, "image/png"));
  // The FLAC block is of type 0 while the tag's picture is a front cover, type 3, so the format's
  // own picture wins even over a better type.
  std::string flac =
      FlacFile(44100, 44100, {FlacBlock(kPicture, PictureBlockBody(0, kJpeg))},
               std::string(100, 'a'));
  Result own =
      Read(Id3v2(3, 0, static_cast<uint32_t>(tag.size())) + tag + flac);
  EXPECT_TRUE(own.ok && own.picture == kJpeg) << own.why;
  // The same tag before a FLAC stream without a picture: this shows that the tag is readable and
  // was passed over above only because of the block.
  std::string bare = FlacFile(44100, 44100, {}, std::string(100, 'a'));
  Result id3 =
      Read(Id3v2(3, 0, static_cast<uint32_t>(tag.size())) + tag + bare);
  EXPECT_TRUE(id3.ok && id3.picture == kPng) << id3.why;
}

TEST(PictureReaderTest, FilesWithoutAPictureGiveNoneAndNoReason) {
  const std::string cases[] = {
      Id3v2File(3, Frame23("TIT2", Bytes({0}) + "Song")),
      Confirmed(kFrameHeader) + std::string(300, '\0'),
      FlacFile(44100, 44100, {FlacBlock(kVorbisComment, VorbisComment({}))},
               std::string(100, 'a')),
      OggVorbisFile(kSongBand),
      M4aFile({}),
      std::string(10, 'x'),
  };
  for (const std::string& file : cases) {
    Result r = Read(file);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.why, "");
  }
}

TEST(PictureReaderTest, BadPicturesGiveNoneAndSayWhy) {
  // The stream info block isn't marked as the last one, so each row can append its own picture
  // block, marked last by true or by the high bit of 0x86.
  std::string flac_start = "fLaC" + FlacBlock(0, StreamInfoBody(44100, 1));
  // 46 bytes of header, then the 700 of the picture. The picture's length is the 4 bytes at 42,
  // which is where the row with 2^32 - 1 cuts and puts its own.
  std::string block = PictureBlockBody(3, kJpeg);
  std::string long_block = PictureBlockBody(3, Jpeg(30000));
  std::string long_text = Base64(long_block);
  // The 30046 bytes make 40064 characters, so this one, at 39964, falls about 29900 bytes into the
  // picture. The header decodes, and the error must be found while the picture is being copied.
  long_text[long_text.size() - 100] = '!';
  // 728 bytes with its 10-byte header. The row that declares a tag of 718 leaves the frame's end
  // 10 bytes outside it.
  std::string frame = Frame23("APIC", ApicBody(3, kJpeg));
  struct Case {
    const char* what;
    std::string file;
    // Used by the 17 MiB row: at 30 MiB the file holds the whole 20 MiB tag, so the size limit is
    // what fails and not a bound. The 17825774 in its reason is 17 << 20 less the 18 bytes before
    // the picture.
    uint64_t size;  // sparse up to this, when larger
    const char* why;
  } cases[] = {
      {"an ID3v2.3 frame of 2^32 - 1 bytes",
       Id3v2File(3, Frame23("APIC", ApicBody(3, kJpeg), 0xFFFFFFFF)), 0,
       "a picture frame that runs past its tag"},
      {"a frame longer than its tag",
       Id3v2(3, 0, static_cast<uint32_t>(frame.size() - 10)) + frame +
           Confirmed(kFrameHeader),
       0, "a picture frame that runs past its tag"},
      {"a tag and its frame past the end of the file",
       Id3v2(3, 0, 100000) + Frame23("APIC", ApicBody(3, kJpeg), 90000), 0,
       "a picture frame that runs past its tag"},
      {"a frame that ends in its header",
       Id3v2File(3, Frame23("APIC", Bytes({0}) + "image/jpeg")), 0,
       "a picture frame that ends in its header"},
      {"a compressed frame",
       Id3v2File(
           3, "APIC" +
                  BigEndian(static_cast<uint32_t>(ApicBody(3, kJpeg).size())) +
                  Bytes({0, 0x80}) + ApicBody(3, kJpeg)),
       0, "a compressed or encrypted picture frame"},
      {"an unknown text encoding",
       Id3v2File(3, Frame23("APIC", Bytes({7}) + "image/jpeg" + '\0' + '\x03' +
                                        "d" + '\0' + kJpeg)),
       0, "a picture frame of an unknown text encoding"},
      {"an ID3v2 picture of 0 bytes",
       Id3v2File(3, Frame23("APIC", ApicBody(3, ""))), 0,
       "a picture of 0 bytes"},
      {"an ID3v2 picture of 17 MiB",
       Id3v2(3, 0, 20 << 20) + Frame23("APIC", ApicBody(3, kJpeg), 17 << 20),
       30 << 20, "a picture of 17825774 bytes, larger than 16 MiB"},
      {"a FLAC picture past the end of the file",
       flac_start + std::string(1, '\x86') + BigEndian24(9000000) + block, 0,
       "a picture block that runs past the file"},
      {"a FLAC picture of 2^32 - 1 bytes in its block",
       flac_start + FlacBlock(kPicture,
                              block.substr(0, block.size() - kJpeg.size() - 4) +
                                  BigEndian(0xFFFFFFFF) + kJpeg,
                              true),
       0, "a picture that runs past its block"},
      {"a FLAC picture whose MIME type runs past its block",
       flac_start + FlacBlock(kPicture,
                              BigEndian(3) + BigEndian(0xFFFFFFF0) + "image",
                              true),
       0, "a picture block that ends in its header"},
      {"a FLAC picture of 0 bytes",
       flac_start + FlacBlock(kPicture, PictureBlockBody(3, ""), true), 0,
       "a picture of 0 bytes"},
      {"base64 cut short", OpusFile({PictureComment(3, kJpeg).substr(0, 301)}),
       0, "a picture whose base64 is cut short"},
      {"base64 with a stray character in the header",
       OpusFile({"METADATA_BLOCK_PICTURE=AAAA*AAA" + Base64(block).substr(8)}),
       0, "a picture whose base64 does not decode"},
      {"base64 with a stray character in the picture",
       OpusFile({"METADATA_BLOCK_PICTURE=" + long_text}), 0,
       "the picture's base64 does not decode"},
      {"base64 of a block cut inside its picture",
       OggVorbisFile({"METADATA_BLOCK_PICTURE=" +
                      Base64(block.substr(0, block.size() - 10))}),
       0, "a picture that runs past its block"},
      {"an M4A cover of 2^32 bytes",
       M4aFileWithCovr(BigEndian(1) + "data" + BigEndian(1) + BigEndian(24) +
                       BigEndian(13) + BigEndian(0) + kJpeg),
       0, "a cover that runs past its box"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result r = Read(c.file, c.size);
    EXPECT_FALSE(r.ok);
    // The exact text, since several rows would fail in some way anyway; it shows that the intended
    // check caught them.
    EXPECT_EQ(r.why, c.why);
  }
}

// The bytes this process has read so far, by the kernel's count, less
// this read of them.
uint64_t BytesReadSoFar() {
  int fd = open("/proc/self/io", O_RDONLY);
  // Zeroed, and read one byte short, so that strstr finds a terminator even if the read fails.
  char text[512] = {};
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  const char* rchar = std::strstr(text, "rchar:");
  // Without the line both samples are 0, and the test's lower bound fails instead of passing
  // unmeasured.
  return rchar
             ? std::strtoull(rchar + 6, nullptr, 10) - static_cast<uint64_t>(n)
             : 0;
}

TEST(PictureReaderTest, AFourGibibyteMp3WithAFiveMebibyteCoverReadsTheCover) {
  std::string cover = Jpeg(5 << 20);
  // The front cover comes second, so the reader has to step over the first picture to reach it.
  std::string tag = Frame23("APIC", ApicBody(0, kPng)) +
                    Frame23("APIC", ApicBody(3, cover)) +
                    Frame23("TIT2", Bytes({0}) + "Song");
  ScratchFile file("large.mp3");
  file.Put(0, Id3v2File(3, tag));
  // 64-bit before the shift, as 4 << 30 doesn't fit in an int.
  file.Resize(uint64_t{4} << 30);
  StreamFile stream;
  std::string err;
  ASSERT_TRUE(stream.Open(file.path(), &err)) << err;
  Collector sink;
  // Sampled after Open and again right after ReadPicture, so that only the picture's reading is
  // counted.
  uint64_t before = BytesReadSoFar();
  EXPECT_TRUE(ReadPicture(&stream, &sink, &err)) << err;
  uint64_t read = BytesReadSoFar() - before;
  EXPECT_TRUE(sink.bytes == cover);
  // The picture, the tag's frame headers in blocks of 16 KiB, the bytes at
  // the file's start and after its tag.
  EXPECT_GE(read, cover.size()) << read;
  // Reading the cover twice, or scanning on into the 4 GiB, would go far past these 64 KiB.
  EXPECT_LT(read, cover.size() + 64 * 1024) << read;
}

}  // namespace
