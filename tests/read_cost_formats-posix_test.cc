// SPDX-License-Identifier: MIT
// What the readers of FLAC, Ogg and MP4 cost in the worst case each format
// allows: the bytes read and the read calls, by the kernel's count, the
// same for a file of 4 GiB as for one of 4 MiB.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "analysis/track_info.h"
#include "tests/fixtures.h"
#include "tests/format_fixtures.h"
#include "tests/scratch_file.h"

namespace {

struct IoCount {
  uint64_t bytes;
  uint64_t calls;
};

uint64_t Counter(const std::string& text, const char* name) {
  return std::strtoull(text.c_str() + text.find(name) + std::strlen(name),
                       nullptr, 10);
}

// The reads of this process so far, less this very read of the counts,
// which the kernel adds after it.
IoCount ReadsSoFar(uint64_t* own_bytes) {
  int fd = open("/proc/self/io", O_RDONLY);
  char text[512] = {};
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  *own_bytes = n > 0 ? static_cast<uint64_t>(n) : 0;
  return {Counter(text, "rchar:"), Counter(text, "syscr:")};
}

// A file of `size` bytes: `head` at the start, `tail` at the end, a hole
// between them.
using Layout = std::function<void(ScratchFile*, uint64_t size)>;

IoCount Cost(const Layout& layout, uint64_t size, TrackExtras* extras) {
  ScratchFile file("cost");
  file.Resize(size);
  layout(&file, size);
  std::string err;
  uint64_t own;
  IoCount before = ReadsSoFar(&own);
  EXPECT_TRUE(GetTrackInfo(file.path(), true, true, extras, &err)) << err;
  uint64_t unused;
  IoCount after = ReadsSoFar(&unused);
  return {after.bytes - before.bytes - own, after.calls - before.calls - 1};
}

struct Case {
  const char* what;
  Layout layout;
  uint64_t bytes;
  uint64_t calls;
  bool other_format;
};

void CheckCosts(const Case& c) {
  SCOPED_TRACE(c.what);
  TrackExtras small_extras, large_extras;
  IoCount small = Cost(c.layout, uint64_t{4} << 20, &small_extras);
  IoCount large = Cost(c.layout, uint64_t{4} << 30, &large_extras);
  EXPECT_EQ(small.bytes, c.bytes);
  EXPECT_EQ(small.calls, c.calls);
  EXPECT_EQ(large.bytes, small.bytes);
  EXPECT_EQ(large.calls, small.calls);
  EXPECT_EQ(small_extras.other_format, c.other_format);
}

std::string Comments(int big, const std::vector<std::string>& then) {
  std::vector<std::string> all;
  for (int i = 0; i < big; ++i) all.push_back(Filler("COMMENT", 20000));
  all.insert(all.end(), then.begin(), then.end());
  return VorbisComment(all);
}

TEST(ReadCostFormatsTest, WorstCaseOfEachFormat) {
  // FLAC: 63 blocks of padding, each 10 KB, so that every block header past
  // the first read is a read of its own; then a comment whose title needs
  // every further read. The audio runs to the end.
  Layout flac = [](ScratchFile* f, uint64_t) {
    std::vector<std::string> blocks(62,
                                    FlacBlock(kPadding, std::string(10000, 0)));
    blocks.push_back(FlacBlock(kVorbisComment, Comments(4, kSongBand)));
    f->Put(0, FlacFile(8000, 80000, blocks, "audio"));
  };
  // Ogg: 250 header pages, the comment spread over them with a title that
  // needs every further read, and a last page too far from the end for the
  // first read there.
  Layout ogg = [](ScratchFile* f, uint64_t size) {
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
  Layout mp4 = [](ScratchFile* f, uint64_t size) {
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
  // Each starts with the 6,451 bytes read at the start of every file and
  // the 160 at its end that hold an ID3v1 tag and an APEv2 footer.
  for (const Case& c : {
           // 62 block headers of 4 bytes past the first read; 16 KB of the
           // comment, three further reads of 4 KB and the last 29 bytes.
           Case{"FLAC", flac, 6451 + 160 + 62 * 4 + 16384 + 3 * 4096 + 29,
                2 + 62 + 1 + 4, true},
           // 240 page headers of 282 bytes (27 and the most lacing values
           // there can be) past the first read; 16 KB of the comment and
           // four further reads of 4 KB, with the 8 page headers of 43 bytes
           // among them; 8 KB at the end, then 64 KB and 27 bytes.
           Case{"Ogg", ogg,
                6451 + 160 + 240 * 282 + 16384 + 4 * 4096 + 8 * 43 + 8192 +
                    65563,
                2 + 240 + 1 + 4 + 2, true},
           // 256 box headers of 16 bytes (a 64-bit size included).
           Case{"MP4", mp4, 6451 + 160 + 256 * 16, 2 + 256, true},
       })
    CheckCosts(c);
}

}  // namespace
