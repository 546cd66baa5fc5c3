// SPDX-License-Identifier: MIT
// The cover file and its sources: the track's own picture, the picture in
// its folder, the idle cover; what counts as a picture; a folder that
// cannot be written; a reader of the file while it changes.
#include "peer/cover_file.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "analysis/picture_file.h"
#include "tests/picture_fixtures.h"
#include "tests/scratch_file.h"

namespace {

namespace fs = std::filesystem;

// A folder of the test's own, empty at the start, removed at the end, its
// path ending in '/'.
class Folder {
 public:
  // Others may read it, as a music folder is read: a test that writes as
  // another user reads the track there as that user.
  explicit Folder(const std::string& name)
      : scratch_(name), path_(scratch_.path() + "/") {
    // The call replaces the whole mode, so the folder ends as 0755 whatever mode it had before.
    fs::permissions(scratch_.path(),
                    fs::perms::owner_all | fs::perms::group_read |
                        fs::perms::group_exec | fs::perms::others_read |
                        fs::perms::others_exec);
  }
  // A test may have taken the owner's rights away; the folder goes all the
  // same.
  ~Folder() {
    // This body runs before scratch_ is destroyed, so the owner's rights are back by the time that
    // member goes. The error_code overload keeps a failure from throwing out of a destructor,
    // which would end the program.
    std::error_code ec;
    fs::permissions(scratch_.path(), fs::perms::owner_all, ec);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // Plain joining, which relies on path_ ending in '/'. The name may hold folders of its own, as
  // "no/such/cover" does below.
  std::string operator/(const std::string& name) const { return path_ + name; }
  const std::string& path() const { return path_; }

  // The stream is a temporary: it is flushed and closed at the end of the statement, so the bytes
  // can be read as soon as Put returns. A file of the same name is replaced.
  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ + name, std::ios::binary) << bytes;
  }
  // The names in it, hidden ones too.
  std::vector<std::string> Names() const {
    // The iterator gives no fixed order and leaves out "." and "..". The tests compare with a
    // single name, so they need no sorting.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path_))
      names.push_back(e.path().filename().string());
    return names;
  }

 private:
  // Must stay declared before path_: members are initialised in this order, and path_ is built
  // from scratch_.path().
  ScratchFolder scratch_;
  std::string path_;
};

// A file that cannot be opened gives an empty string, the same as an empty file. The reader thread
// in the last test counts on this to notice a moment with no file.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The tests tell which source was taken by comparing whole contents, so these three must differ
// from each other.
const std::string kJpeg = Jpeg(3000);
const std::string kPng = Png(2000);
const std::string kBeside = Jpeg(1500, 9);

std::string Mp3WithPicture(const std::string& picture) {
  return Id3v2File(3, Frame23("APIC", ApicBody(3, picture)));
}
// The tag holds a title and no picture, so a track with these bytes has to get its cover from the
// folder or the idle cover.
const std::string kBareMp3 =
    Id3v2File(3, Frame23("TIT2", Bytes({0}) + "Song")) + std::string(300, 'a');

TEST(CoverFileTest, EachSourceGivesItsPictureByteForByte) {
  // The picture of type 0 stands before the front cover, type 3. Code that took the first picture
  // it met would give kPng, while the case expects kJpeg.
  std::string flac =
      FlacFile(44100, 44100,
               {FlacBlock(kPicture, PictureBlockBody(0, kPng, "image/png")),
                FlacBlock(kPicture, PictureBlockBody(3, kJpeg))},
               std::string(100, 'a'));
  struct Case {
    const char* what;
    std::string track;
    std::vector<std::pair<std::string, std::string>> beside;
    std::string cover;
  } cases[] = {
      {"MP3, its own picture", Mp3WithPicture(kJpeg), {}, kJpeg},
      {"MP3, its own picture before the folder's",
       Mp3WithPicture(kJpeg),
       {{"cover.jpg", kBeside}},
       kJpeg},
      {"FLAC, its front cover", flac, {}, kJpeg},
      {"Ogg Vorbis",
       OggVorbisFile({PictureComment(0, kPng), PictureComment(3, kJpeg)}),
       {},
       kJpeg},
      {"Opus", OpusFile({PictureComment(3, kPng)}), {}, kPng},
      {"M4A", M4aFile({{14, kPng}}), {}, kPng},
      {"no picture, Cover.JPG beside",
       kBareMp3,
       {{"Cover.JPG", kBeside}},
       kBeside},
      {"cover before folder, front and albumart",
       kBareMp3,
       {{"albumart.png", kPng},
        {"front.jpg", kJpeg},
        {"FOLDER.jpeg", kPng},
        {"cover.png", kBeside}},
       kBeside},
      {".jpg before .jpeg before .png",
       kBareMp3,
       {{"front.png", kPng}, {"Front.jpeg", kJpeg}, {"FRONT.jpg", kBeside}},
       kBeside},
      {"other names are no cover",
       kBareMp3,
       {{"cover.gif", kBeside},
        {"covers.jpg", kBeside},
        {"cover.jpg.txt", kBeside}},
       std::string(kIdleCover)},
      {"neither", kBareMp3, {}, std::string(kIdleCover)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder music("music");
    // The track is stored with no extension, so its format has to be told from its bytes.
    music.Put("track", c.track);
    for (const auto& [name, bytes] : c.beside) music.Put(name, bytes);
    Folder out("out");
    CoverFile cover(out / "cover", "");
    std::string note, err;
    ASSERT_TRUE(cover.Start(&err)) << err;
    ASSERT_TRUE(cover.ShowTrack({.track = music / "track"}, &note, &err))
        << err;
    // A track with no picture anywhere is normal and leaves no note; a note is for a picture that
    // was found and refused, as in the next test.
    EXPECT_EQ(note, "");
    // Compared inside EXPECT_TRUE so that a failure does not print thousands of binary bytes.
    EXPECT_TRUE(Contents(out / "cover") == c.cover);
  }
}

TEST(CoverFileTest, OnlyAPictureIsWritten) {
  // The RIFF heads need an explicit length of 16, as they hold NUL bytes that would end a plain
  // literal. RIFF alone is not enough: bytes 8 to 11 must say WEBP, so WAVE is refused. A
  // signature cut short is refused too, such as six of PNG's eight bytes.
  struct Case {
    std::string head;
    bool picture;
  } cases[] = {
      {"\xFF\xD8\xFF\xE1rest", true},
      {"\x89PNG\r\n\x1A\nrest", true},
      {"GIF87a", true},
      {"GIF89a and more", true},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), true},
      {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), false},
      {"\xFF\xD8", false},
      {"\x89PNG\r\n", false},
      {"<html>", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    EXPECT_EQ(IsPictureHead(c.head), c.picture);
  }

  // A cover.jpg that is text: the idle cover, and a line why.
  Folder music("music");
  music.Put("track", kBareMp3);
  music.Put("cover.jpg", std::string(5000, 't'));
  Folder out("out");
  CoverFile cover(out / "cover", "");
  std::string note, err;
  ASSERT_TRUE(cover.Start(&err)) << err;
  // A refused picture is no failure: ShowTrack still returns true and gives the reason in note,
  // while err is for a cover that could not be written.
  ASSERT_TRUE(cover.ShowTrack({.track = music / "track"}, &note, &err)) << err;
  EXPECT_TRUE(Contents(out / "cover") == kIdleCover);
  EXPECT_EQ(note, "the picture beside " + music.path() +
                      "track: not a JPEG, PNG, GIF or WebP picture");
}

TEST(CoverFileTest, TheIdleCoverIsBuiltInOrTheFileGiven) {
  Folder music("music");
  music.Put("track", kBareMp3);
  // Only the signature is real here; the 40 bytes after it are filler, since a picture is judged
  // by its head.
  std::string gif = "GIF89a" + std::string(40, '\1');
  music.Put("idle.gif", gif);
  music.Put("idle.txt", "no picture");

  Folder out("out");
  std::string note, err;
  CoverFile built_in(out / "cover", "");
  ASSERT_TRUE(built_in.Start(&err)) << err;
  EXPECT_TRUE(Contents(out / "cover") == kIdleCover);
  ASSERT_TRUE(built_in.ShowTrack({.track = music / "track"}, &note, &err))
      << err;
  EXPECT_TRUE(Contents(out / "cover") == kIdleCover);

  CoverFile given(out / "cover", music / "idle.gif");
  ASSERT_TRUE(given.Start(&err)) << err;
  EXPECT_EQ(Contents(out / "cover"), gif);
  // Added only now: were it there earlier, the built_in check above would have found a picture
  // beside the track.
  music.Put("cover.png", kPng);
  ASSERT_TRUE(given.ShowTrack({.track = music / "track"}, &note, &err)) << err;
  EXPECT_EQ(Contents(out / "cover"), kPng);
  ASSERT_TRUE(given.ShowIdle(&note, &err)) << err;
  EXPECT_EQ(Contents(out / "cover"), gif);

  // The idle file is checked in Start, so a wrong one is reported before any track is shown.
  CoverFile wrong(out / "cover", music / "idle.txt");
  EXPECT_FALSE(wrong.Start(&err));
  EXPECT_EQ(err, "cannot take the idle cover " + music.path() +
                     "idle.txt: not a JPEG, PNG, GIF or WebP picture");
}

TEST(FolderPictureTest, OnlyARegularFileCounts) {
  // Each make puts something at cover.jpg, the name tried before folder.jpg. Opening a FIFO that
  // has no writer blocks and /dev/zero never ends, so a reader that did not check the kind of file
  // would hang here.
  struct Case {
    const char* what;
    // A plain function pointer is enough, as the lambdas capture nothing. An ASSERT inside one
    // leaves only that lambda, not the test.
    void (*make)(const std::string& path);
    bool next_taken;  // folder.jpg, behind it
  } cases[] = {
      {"a FIFO",
       [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
       true},
      {"a folder", [](const std::string& p) { fs::create_directory(p); }, true},
      {"a link to /dev/zero",
       [](const std::string& p) { fs::create_symlink("/dev/zero", p); }, true},
      {"a link to /proc/self/mem, of size 0",
       [](const std::string& p) { fs::create_symlink("/proc/self/mem", p); },
       true},
      {"an empty file", [](const std::string& p) { std::ofstream{p}; }, true},
      {"a link to nothing",
       [](const std::string& p) { fs::create_symlink("gone.jpg", p); }, true},
      {"a link to a picture, as git-annex keeps files",
       [](const std::string& p) {
         // The real file is called cover.jpg.real, which is no cover name, so the picture can be
         // reached only through the link. The link's target is relative and is resolved from the
         // link's own folder.
         std::ofstream(p + ".real", std::ios::binary) << kPng;
         fs::create_symlink(fs::path(p).filename().string() + ".real", p);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder music("music");
    c.make(music / "cover.jpg");
    music.Put("folder.jpg", kBeside);
    struct : PictureSink {
      bool Take(std::string_view piece) override {
        bytes += piece;
        return true;
      }
      std::string bytes;
    } sink;
    std::string why;
    // No track.mp3 exists: the path only says which folder to look in.
    EXPECT_TRUE(ReadFolderPicture(music / "track.mp3", &sink, &why)) << why;
    EXPECT_TRUE(sink.bytes == (c.next_taken ? kBeside : kPng));
  }
}

TEST(FolderPictureTest, APictureCutWhileReadCountsAsNone) {
  Folder music("music");
  std::string big = Jpeg(3 * kPictureChunk);
  music.Put("cover.jpg", big);
  // Cut by another program between the first piece and the next.
  struct Cutter : PictureSink {
    std::string path;
    bool Take(std::string_view) override {
      // After the first piece only 10 bytes are left of the two further chunks that were due. A
      // later call would set the same length again and change nothing.
      fs::resize_file(path, kPictureChunk + 10);
      return true;
    }
  } sink;
  sink.path = music / "cover.jpg";
  std::string why;
  // The sink has already taken a piece by now, so the false return is what tells a caller to drop
  // what it holds.
  EXPECT_FALSE(ReadFolderPicture(music / "track.mp3", &sink, &why));
  EXPECT_EQ(why, "the file ends inside the picture");
}

TEST(CoverFileTest, AMissingOrFullFolderGivesAnErrorAndNoHalfFile) {
  Folder music("music");
  music.Put("track", Mp3WithPicture(kJpeg));

  // Missing, with the folder above it missing too.
  std::string err;
  CoverFile missing(music / "no/such/cover", "");
  EXPECT_FALSE(missing.Start(&err));
  EXPECT_EQ(err, "cannot make a file beside " + music.path() +
                     "no/such/cover: No such file or directory");

  // Full: the file size limit fails the write as a full disk does.
  Folder out("out");
  CoverFile cover(out / "cover", "");
  // Must come before the limit is lowered: it puts the idle cover in place, which the failed write
  // below has to leave untouched.
  ASSERT_TRUE(cover.Start(&err)) << err;
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit limit = old;
  // Less than the picture needs, so its write fails partway. Only the soft limit is lowered, so it
  // can be raised again without special rights.
  limit.rlim_cur = 1000;
  // SIGXFSZ ends the process by default; ignored, it lets the write fail with EFBIG, the "File too
  // large" expected below.
  sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  std::string note;
  // The result is kept and checked later, so that the limit, which holds for the whole process,
  // and the handler are restored before any check can report or write.
  bool shown = cover.ShowTrack({.track = music / "track"}, &note, &err);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(shown);
  EXPECT_EQ(err, "cannot write " + out.path() + "cover: File too large");
  EXPECT_TRUE(Contents(out / "cover") == kIdleCover);
  // One name alone shows that the unfinished file was removed as well.
  EXPECT_EQ(out.Names(), std::vector<std::string>{"cover"});
}

// What ShowTrack says when the cover's folder may not be written: the
// folder is made read-only; root writes there all the same, so for root a
// child that has become nobody, for whom the folder is another's, tries.
std::string ErrorOfAReadOnlyFolder(CoverFile* cover, const std::string& track,
                                   const std::string& folder) {
  std::string note, err;
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec |
                              fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  if (geteuid() != 0) {
    EXPECT_FALSE(cover->ShowTrack({.track = track}, &note, &err));
    return err;
  }
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    constexpr uid_t kNobody = 65534;
    // The group goes first: once the user is no longer root, setgid would be refused. Exit status
    // 2 keeps this failure apart from a ShowTrack that succeeded, which gives 1.
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    bool shown = cover->ShowTrack({.track = track}, &note, &err);
    ssize_t unused = write(fds[1], err.data(), err.size());
    (void)unused;
    // _exit skips the exit handlers and the flushing of output buffers copied from the parent,
    // which would otherwise run or print twice.
    _exit(shown ? 1 : 0);
  }
  // While the parent held its own write end open, the read loop would never see the end of the
  // pipe.
  close(fds[1]);
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    err.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  // Called only after the pipe is drained, so the child cannot be stuck writing while the parent
  // waits for it.
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return err;
}

TEST(CoverFileTest, AReadOnlyFolderGivesAnErrorAndKeepsTheFile) {
  Folder music("music");
  music.Put("track", Mp3WithPicture(kJpeg));
  Folder out("out");
  CoverFile cover(out / "cover", "");
  std::string err;
  ASSERT_TRUE(cover.Start(&err)) << err;
  EXPECT_EQ(
      ErrorOfAReadOnlyFolder(&cover, music / "track", out.path()),
      "cannot make a file beside " + out.path() + "cover: Permission denied");
  EXPECT_TRUE(Contents(out / "cover") == kIdleCover);
  // The folder can still be listed, as only the write rights were taken away.
  EXPECT_EQ(out.Names(), std::vector<std::string>{"cover"});
}

TEST(CoverFileTest, AReaderNeverSeesAShortOrMixedFileAndEachChangeIsANewFile) {
  Folder music("music");
  std::string a = Jpeg(300000, 3), b = Png(200000, 4);
  music.Put("a", Mp3WithPicture(a));
  music.Put("b", OpusFile({PictureComment(3, b)}));
  Folder out("out");
  CoverFile cover(out / "cover", "");
  std::string note, err;
  ASSERT_TRUE(cover.Start(&err)) << err;

  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, bad{0};
  // Bad reads are counted and checked after the join. The do loop makes at least one read, even if
  // done is set before the thread gets going.
  std::thread reader([&] {
    do {
      std::string seen = Contents(out / "cover");
      if (seen != a && seen != b && seen != kIdleCover) ++bad;
      ++reads;
    } while (!done);
  });
  struct stat st;
  ASSERT_EQ(stat((out / "cover").c_str(), &st), 0);
  // A new file made while the old one still exists cannot share its inode, whereas writing in
  // place would keep it. Each file is compared only with the one just before, since a freed number
  // may be used again.
  ino_t last = st.st_ino;
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(
        cover.ShowTrack({.track = music / (i % 2 ? "a" : "b")}, &note, &err))
        << err;
    ASSERT_EQ(stat((out / "cover").c_str(), &st), 0);
    EXPECT_NE(st.st_ino, last);
    last = st.st_ino;
  }
  done = true;
  reader.join();
  EXPECT_EQ(bad, 0) << "of " << reads << " reads";
  // The last round has i = 39, which is odd, so "a" is the picture left.
  EXPECT_TRUE(Contents(out / "cover") == a);
  EXPECT_EQ(out.Names(), std::vector<std::string>{"cover"});
}

}  // namespace
