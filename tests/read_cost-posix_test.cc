// SPDX-License-Identifier: MIT
// What the reader costs in bytes read, MP3 and the worst case each other
// format allows, and files it must refuse without waiting; both need the
// platform's own facilities.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/stream_reader.h"
#include "tests/fixtures.h"
#include "tests/format_fixtures.h"
#include "tests/scratch_file.h"

namespace {

// What the reader reads: the bytes and the read calls, by the kernel's
// count.
struct Cost {
  uint64_t bytes = 0;
  uint64_t calls = 0;
  bool operator==(const Cost& o) const {
    return bytes == o.bytes && calls == o.calls;
  }
};

std::ostream& operator<<(std::ostream& out, const Cost& c) {
  return out << c.bytes << " bytes in " << c.calls << " reads";
}

uint64_t Counter(const std::string& text, const char* name) {
  return std::strtoull(text.c_str() + text.find(name) + std::strlen(name),
                       nullptr, 10);
}

// The counts so far, less this very read of them, which the kernel adds
// after it: *own is what that read cost.
Cost ReadSoFar(Cost* own) {
  int fd = open("/proc/self/io", O_RDONLY);
  char text[512] = {};
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  *own = {n > 0 ? static_cast<uint64_t>(n) : 0, 1};
  return {Counter(text, "rchar:"), Counter(text, "syscr:")};
}

// What one ReadStream of `path` costs; *header gets what it found.
Cost CostOf(const std::string& path, StreamHeader* header,
            TrackExtras* extras) {
  std::string err;
  Cost own, unused;
  Cost before = ReadSoFar(&own);
  EXPECT_TRUE(ReadStream(path, true, true, header, extras, &err)) << err;
  Cost after = ReadSoFar(&unused);
  return {after.bytes - before.bytes - own.bytes,
          after.calls - before.calls - own.calls};
}

Cost CostOfReadStream(const std::string& path, TrackExtras* extras) {
  StreamHeader header;
  Cost cost = CostOf(path, &header, extras);
  EXPECT_EQ(header.bits.size(), 32u);
  return cost;
}

// The reader's reads: the block at the start of the audio and at each
// leading tag (5,000 search positions, the longest frame that can start at
// the last and the 11 bytes that confirm it), the last 256 bytes, and the
// few reads of the tags' frames behind a block.
constexpr uint64_t kBlock = 6451;
constexpr uint64_t kTail = 256;
constexpr uint64_t kFrameRead = 4096;

// A v2.3 frame of `size` bytes whose body is `body`; the rest, a picture,
// is left to a hole.
std::string Frame23(const std::string& id, const std::string& body,
                    uint32_t size = 0) {
  return id + BigEndian(size ? size : static_cast<uint32_t>(body.size())) +
         std::string(2, '\0') + body;
}

TEST(ReadCostTest, SameForFourGibibytesAsForFourMebibytes) {
  // A tag whose texts are in the block; behind a picture of 200 KB or
  // 3 MB; behind the picture and four frames of 5,000 bytes, so that the
  // title would need a fifth read of the frames; and that with an ID3v1
  // pair, which leaves the frames unread; and a tag whose first title frame
  // gives no text, which ends the tag before the artist behind the picture
  // costs a read.
  struct Case {
    const char* what;
    bool tag;
    std::vector<uint32_t> holes;  // frames in front of the texts
    bool id3v1;
    Cost cost;
    bool pair;
    bool empty_title = false;  // an empty title frame in front of the rest
  } cases[] = {
      {"no tag", false, {}, false, {kBlock + kTail, 2}, false},
      {"texts in the block", true, {}, false, {2 * kBlock + kTail, 3}, true},
      {"behind 200 KB",
       true,
       {200000},
       false,
       {2 * kBlock + kTail + kFrameRead, 4},
       true},
      {"behind 3 MB",
       true,
       {3000000},
       false,
       {2 * kBlock + kTail + kFrameRead, 4},
       true},
      {"every read",
       true,
       {200000, 5000, 5000, 5000, 5000},
       false,
       {2 * kBlock + kTail + 4 * kFrameRead, 7},
       false},
      {"every read, ID3v1",
       true,
       {200000, 5000, 5000, 5000, 5000},
       true,
       {2 * kBlock + kTail, 3},
       false},
      {"empty title first",
       true,
       {200000},
       false,
       {2 * kBlock + kTail, 3},
       false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (uint64_t size : {uint64_t{4} << 20, uint64_t{4} << 30}) {
      ScratchFile file("sparse");
      uint64_t at = 0;
      if (c.tag) {
        // Each frame in front is a header and a hole.
        at = 10;
        if (c.empty_title) {
          std::string empty = Frame23("TIT2", std::string(1, '\0'));
          file.Put(at, empty);
          at += empty.size();
        }
        for (uint32_t hole : c.holes) {
          file.Put(at, Frame23("PRIV", "", hole));
          at += 10 + hole;
        }
        std::string texts = Frame23("TIT2", std::string(1, '\0') + "Song") +
                            Frame23("TPE1", std::string(1, '\0') + "Band");
        file.Put(at, texts);
        at += texts.size();
        file.Put(0, Id3v2(3, 0, static_cast<uint32_t>(at - 10)));
      }
      // A "Xing" frame and the next header; the rest is a hole.
      file.Put(at, TagFrame(kFrameHeader, "Xing", 36, 0) + kFrameHeader);
      if (c.id3v1) file.Put(size - 128, Id3v1("Song", "Band"));
      file.Resize(size);
      TrackExtras extras;
      EXPECT_EQ(CostOfReadStream(file.path(), &extras), c.cost) << size;
      EXPECT_EQ(extras.title.bytes, c.pair ? "Song" : "") << size;
      EXPECT_EQ(extras.artist.bytes, c.pair ? "Band" : "") << size;
    }
  }
}

std::string Comments(int big, const std::vector<std::string>& then) {
  std::vector<std::string> all;
  for (int i = 0; i < big; ++i) all.push_back(Filler("COMMENT", 20000));
  all.insert(all.end(), then.begin(), then.end());
  return VorbisComment(all);
}

TEST(ReadCostTest, WorstCaseOfFlacOggAndMp4) {
  // FLAC: 63 blocks of padding, each 10 KB, so that every block header past
  // the first read is a read of its own; then a comment whose title needs
  // every further read. The audio runs to the end.
  auto flac = [](ScratchFile* f, uint64_t) {
    std::vector<std::string> blocks(62,
                                    FlacBlock(kPadding, std::string(10000, 0)));
    blocks.push_back(FlacBlock(kVorbisComment, Comments(4, kSongBand)));
    f->Put(0, FlacFile(8000, 80000, blocks, "audio"));
  };
  // Ogg: 250 header pages, the comment spread over them with a title that
  // needs every further read, and a last page too far from the end for the
  // first read there.
  auto ogg = [](ScratchFile* f, uint64_t size) {
    OggWriter w(7);
    w.Packet(VorbisIdHeader(8000), 0)
        .Packet(
            "\x03vorbis" + Comments(4, kSongBand) + std::string(900000, 'x'), 0,
            16)
        .Packet("\x05vorbis", 0);
    f->Put(0, w.bytes());
    std::string last =
        OggPage(7, 300, 80000, kEndOfStream, {255, 10}, std::string(265, 'a'));
    std::string after =
        OggPage(7, 301, ~uint64_t{0}, 0, std::vector<uint8_t>(40, 255),
                std::string(40 * 255, 'a'));
    f->Put(size - last.size() - after.size(), last + after);
  };
  // MP4: a moov of 300 boxes, so that the walk ends at its bound, and the
  // audio's mdat before it, over the hole.
  auto mp4 = [](ScratchFile* f, uint64_t size) {
    std::string moov;
    for (int i = 0; i < 300; ++i) moov += Box("free", "");
    moov = Box("moov", moov);
    uint64_t mdat_size = size - kFtyp.size() - moov.size();
    std::string mdat = BigEndian(1) + "mdat" +
                       BigEndian(static_cast<uint32_t>(mdat_size >> 32)) +
                       BigEndian(static_cast<uint32_t>(mdat_size));
    f->Put(0, kFtyp + mdat);
    f->Put(size - moov.size(), moov);
  };
  // Each starts with the block at the start of the audio and the 160 bytes
  // at its end that hold an ID3v1 tag and an APEv2 footer.
  struct Case {
    const char* what;
    std::function<void(ScratchFile*, uint64_t size)> layout;
    Cost cost;
  };
  for (const Case& c : {
           // 62 block headers of 4 bytes past the first read; 16 KB of the
           // comment, three further reads of 4 KB and the last 29 bytes.
           Case{
               "FLAC",
               flac,
               {kBlock + 160 + 62 * 4 + 16384 + 3 * 4096 + 29, 2 + 62 + 1 + 4}},
           // 240 page headers of 282 bytes (27 and the most lacing values
           // there can be) past the first read; 16 KB of the comment and
           // four further reads of 4 KB, with the 8 page headers of 43 bytes
           // among them; 8 KB at the end, then 64 KB and 27 bytes.
           Case{"Ogg",
                ogg,
                {kBlock + 160 + 240 * 282 + 16384 + 4 * 4096 + 8 * 43 + 8192 +
                     65563,
                 2 + 240 + 1 + 4 + 2}},
           // 256 box headers of 16 bytes (a 64-bit size included).
           Case{"MP4", mp4, {kBlock + 160 + 256 * 16, 2 + 256}},
       }) {
    SCOPED_TRACE(c.what);
    for (uint64_t size : {uint64_t{4} << 20, uint64_t{4} << 30}) {
      ScratchFile file("sparse");
      file.Resize(size);
      c.layout(&file, size);
      StreamHeader header;
      TrackExtras extras;
      EXPECT_EQ(CostOf(file.path(), &header, &extras), c.cost) << size;
      EXPECT_TRUE(extras.other_format);
    }
  }
}

TEST(ReadCostTest, FifoIsRefusedWithoutWaiting) {
  std::string path = ::testing::TempDir() + "quillvane-fifo.mp3";
  unlink(path.c_str());
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  StreamHeader header;
  TrackExtras extras;
  std::string err;
  EXPECT_FALSE(ReadStream(path, true, true, &header, &extras, &err));
  EXPECT_NE(err, "");
  unlink(path.c_str());
}

}  // namespace
