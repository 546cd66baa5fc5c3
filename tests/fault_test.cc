// SPDX-License-Identifier: MIT
// Files a player may hand over that are odd or cannot be read at all, run
// end to end against the reference peer. Every run must end soon with its
// documented status and message, and leave the file exactly as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/bus_fixture.h"
#include "tests/fixtures.h"

namespace {

// A file of `size` bytes that starts with frames and ends with an ID3v1 tag
// where it has room for both; a hole (zeros) in between. The first frame
// is a 104-byte Info frame at 32 kbit/s, so that 256 bytes hold it, the
// header of the 128 kbit/s frame that follows it, and the tag.
void MakeFile(const std::string& path, uint64_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
  std::string audio =
      TagFrame(Bytes({0xFF, 0xFB, 0x10, 0x64}), "Info", 36, 0) + kFrameHeader;
  std::string tag = Id3v1("Song", "Band", '\0');
  if (size >= audio.size() + tag.size()) {
    ASSERT_EQ(pwrite(fd, audio.data(), audio.size(), 0),
              static_cast<ssize_t>(audio.size()));
    ASSERT_EQ(pwrite(fd, tag.data(), tag.size(),
                     static_cast<off_t>(size - tag.size())),
              128);
  }
  close(fd);
}

// What the run may not change: the contents (of small files; large ones
// are judged by size and times) and the times of the last write and of the
// last change of the file's own record.
struct FileState {
  bool exists = false;
  uint64_t size = 0;
  timespec mtime{};
  timespec ctime{};
  std::string contents;

  static FileState Of(const std::string& path) {
    FileState s;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return s;
    s.exists = true;
    s.size = static_cast<uint64_t>(st.st_size);
    s.mtime = st.st_mtim;
    s.ctime = st.st_ctim;
    if (S_ISREG(st.st_mode) && s.size < (1u << 20)) {
      std::ifstream in(path, std::ios::binary);
      s.contents.assign(std::istreambuf_iterator<char>(in), {});
    }
    return s;
  }
  bool operator==(const FileState& o) const {
    return exists == o.exists && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
           ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec &&
           contents == o.contents;
  }
};

class FaultTest : public BusTest {
 protected:
  // Runs quillvane on `path` against a fresh reference peer and checks the
  // outcome; `report` is the line the peer must get, empty for none.
  void Check(const std::string& path, int status, const std::string& message,
             const std::string& report) {
    FileState before = FileState::Of(path);
    CheckRun([&] { return RunQuillvane({path}); }, status, message, report);
    EXPECT_TRUE(FileState::Of(path) == before) << "the file was changed";
  }

  template <typename Run>
  void CheckRun(Run run_it, int status, const std::string& message,
                const std::string& report) {
    auto peer = StartPeer({QUILLVANE_PEER_BIN, "--once"});
    ProcessResult run = run_it();
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, status) << run.err;
    EXPECT_EQ(run.err, message);
    EXPECT_EQ(StopPeer(*peer), report.empty() ? "" : report + "\n");
  }
};

TEST_F(FaultTest, OddSizesAreReportedAsTheyAre) {
  // Below 256 bytes nothing is read, so even a file with a header and a tag
  // reports zeros in the file form; from 256 bytes on both are read. The
  // 4 GiB file's length needs more than 32 bits for its size in bits.
  struct Case {
    const char* name;
    uint64_t size;
    std::string tail;  // what follows "//Mp3.Msg "; {} stands for the path
  } cases[] = {
      {"empty.mp3", 0, "file;{};0;0;0"},
      {"255.mp3", 255, "file;{};0;0;0"},
      {"256.mp3", 256, "id3;Song;Band;128;44100;0"},
      {"4GiB.mp3", uint64_t{4} << 30, "id3;Song;Band;128;44100;268435"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir_ + "/" + c.name;
    MakeFile(path, c.size);
    Check(path, 0, "", ReportLine(c.tail, path));
  }
}

TEST_F(FaultTest, DeviceIsNotRead) {
  // /dev/zero would never end; it passes the existence test, as it is not
  // a folder, and must be turned away by its type.
  Check("/dev/zero", 104,
        "Mp3 Error: 104: File Not Readable: not a regular file\n", "");
}

TEST_F(FaultTest, FileRemovedBetweenCheckAndRead) {
  // The file is removed right after the existence test has found it and
  // before the analysis opens it (see remove_after_check.cc).
  std::string path = dir_ + "/going.mp3";
  MakeFile(path, 4096);
  CheckRun(
      [&] {
        return RunProcess({REMOVE_AFTER_CHECK_BIN, path, QUILLVANE_BIN, path},
                          BusEnv());
      },
      104, "Mp3 Error: 104: File Not Readable: No such file or directory\n",
      "");
  EXPECT_FALSE(FileState::Of(path).exists);
}

TEST_F(FaultTest, PathLongerThanTheSystemAllows) {
  // A file that is really there, at the end of a path longer than PATH_MAX:
  // the system will not look such a name up, so it is not found.
  std::string path = dir_;
  int dir = open(dir_.c_str(), O_DIRECTORY | O_RDONLY);
  std::vector<int> dirs{dir};
  const std::string name(255, 'd');
  while (path.size() <= PATH_MAX) {
    ASSERT_EQ(mkdirat(dirs.back(), name.c_str(), 0755), 0);
    dirs.push_back(openat(dirs.back(), name.c_str(), O_DIRECTORY | O_RDONLY));
    ASSERT_GE(dirs.back(), 0);
    path += "/" + name;
  }
  int fd = openat(dirs.back(), "a.mp3", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  close(fd);
  path += "/a.mp3";

  Check(path, 103, "Mp3 Error: 103: File Not Found\n", "");

  // The scratch folder's removal works by path, so the deep part goes here.
  unlinkat(dirs.back(), "a.mp3", 0);
  for (size_t i = dirs.size() - 1; i > 0; --i) {
    close(dirs[i]);
    unlinkat(dirs[i - 1], name.c_str(), AT_REMOVEDIR);
  }
  close(dir);
}

TEST_F(FaultTest, OutOfMemoryAnywhereEndsWithAMessage) {
  if (std::string(FAILING_MALLOC_LIB).empty())
    GTEST_SKIP() << "the sanitizer's runtime owns the heap";
  // The heap runs out after `after` allocations, for each `after` in turn
  // until the run has all it needs: wherever that happens, in quillvane's
  // own code or in sd-bus's, the run ends with one message and a status
  // other than 0. The peer gets the report whole or not at all: once the
  // poke is out, an allocation for the reply can still fail.
  constexpr int kMostAllocations = 2000;
  std::string path = dir_ + "/song.mp3";
  MakeFile(path, 4096);
  auto peer = StartPeer({QUILLVANE_PEER_BIN});
  bool out_of_memory = false;
  ProcessResult run;
  int after = 0;
  for (; after < kMostAllocations; ++after) {
    run =
        RunQuillvane({path}, {"LD_PRELOAD=" FAILING_MALLOC_LIB,
                              "FAILING_MALLOC_AFTER=" + std::to_string(after)});
    if (run.status == 0) break;
    SCOPED_TRACE("after " + std::to_string(after) + " allocations");
    EXPECT_FALSE(run.timed_out);
    std::string title = "Mp3 Error: " + std::to_string(run.status) + ": ";
    if (run.status == 120) {
      EXPECT_EQ(run.err, title + "Out of Memory\n");
      out_of_memory = true;
    } else {
      EXPECT_TRUE(run.status == 110 || run.status == 111) << run.status;
      EXPECT_EQ(run.err.rfind(title, 0), 0u) << run.err;
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
  }
  EXPECT_LT(after, kMostAllocations) << "no run had enough memory";
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(out_of_memory) << "no allocation of quillvane's own failed";
  std::string line = ReportLine("id3;Song;Band;128;44100;0", path) + "\n";
  std::string received = StopPeer(*peer);
  ASSERT_GE(received.size(), line.size());
  for (size_t at = 0; at < received.size(); at += line.size())
    ASSERT_EQ(received.substr(at, line.size()), line) << received;
}

TEST_F(FaultTest, FileWithoutReadPermission) {
  std::string path = dir_ + "/locked.mp3";
  MakeFile(path, 4096);
  ASSERT_EQ(chmod(path.c_str(), 0200), 0);
  BecomeUser("nobody");
  Check(path, 104, "Mp3 Error: 104: File Not Readable: Permission denied\n",
        "");
}

}  // namespace
