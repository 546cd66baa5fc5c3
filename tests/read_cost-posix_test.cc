// SPDX-License-Identifier: MIT
// What the reader costs in bytes read, and files it must refuse without
// waiting; both need the platform's own facilities.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/stream_reader.h"
#include "tests/fixtures.h"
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

Cost CostOfReadStream(const std::string& path, TrackExtras* extras) {
  StreamHeader header;
  std::string err;
  Cost own, unused;
  Cost before = ReadSoFar(&own);
  EXPECT_TRUE(ReadStream(path, true, true, &header, extras, &err)) << err;
  Cost after = ReadSoFar(&unused);
  EXPECT_EQ(header.bits.size(), 32u);
  return {after.bytes - before.bytes - own.bytes,
          after.calls - before.calls - own.calls};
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
  // pair, which leaves the frames unread.
  struct Case {
    const char* what;
    bool tag;
    std::vector<uint32_t> holes;  // frames in front of the texts
    bool id3v1;
    Cost cost;
    bool pair;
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (uint64_t size : {uint64_t{4} << 20, uint64_t{4} << 30}) {
      ScratchFile file("sparse");
      uint64_t at = 0;
      if (c.tag) {
        // Each frame in front is a header and a hole.
        at = 10;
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
