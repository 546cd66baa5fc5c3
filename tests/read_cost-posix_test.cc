// SPDX-License-Identifier: MIT
// What the reader costs in bytes read, and files it must refuse without
// waiting; both need the platform's own facilities.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "analysis/stream_reader.h"
#include "tests/fixtures.h"
#include "tests/scratch_file.h"

namespace {

// The bytes this process has read so far, by the kernel's count, less the
// bytes of this very read of the count, which the kernel adds after it.
uint64_t BytesReadSoFar(uint64_t* own_read) {
  int fd = open("/proc/self/io", O_RDONLY);
  char text[512] = {};
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  *own_read = n > 0 ? static_cast<uint64_t>(n) : 0;
  return std::strtoull(text + std::string(text).find("rchar:") + 6, nullptr,
                       10);
}

uint64_t BytesReadByReadStream(uint64_t size) {
  ScratchFile file("sparse");
  // An ID3v2 tag, then a "Xing" frame and the next header; the rest is a
  // hole.
  file.Put(0, Id3v2(3, 0, 16));
  file.Put(26, TagFrame(kFrameHeader, "Xing", 36, 0) + kFrameHeader);
  file.Resize(size);
  StreamHeader header;
  TrackExtras extras;
  std::string err;
  uint64_t own_read;
  uint64_t before = BytesReadSoFar(&own_read);
  EXPECT_TRUE(ReadStream(file.path(), true, true, &header, &extras, &err))
      << err;
  uint64_t unused;
  uint64_t after = BytesReadSoFar(&unused);
  EXPECT_EQ(header.bits.size(), 32u);
  return after - before - own_read;
}

TEST(ReadCostTest, SameForFourGibibytesAsForFourMebibytes) {
  uint64_t small = BytesReadByReadStream(uint64_t{4} << 20);
  uint64_t large = BytesReadByReadStream(uint64_t{4} << 30);
  EXPECT_GT(small, 0u);
  EXPECT_EQ(large, small);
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
