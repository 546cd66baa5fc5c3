// SPDX-License-Identifier: MIT
#include <windows.h>

#include <gtest/gtest.h>

#include "run/file_exists.h"
#include "text/wide_text-win32.h"

namespace {

// A folder of its own under %TEMP%, with one entry of each kind.
class FileExistsTest : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // GetTempPathW ends its path with a backslash, so the name is appended directly; the process
    // id keeps test processes that run at the same time apart.
    dir_ = std::wstring(temp) + L"quillvane-exists-" +
           std::to_wstring(GetCurrentProcessId()) + L"\\";
    ASSERT_TRUE(CreateDirectoryW(dir_.c_str(), nullptr));
    Make(L"song.mp3", FILE_ATTRIBUTE_NORMAL);
    Make(L"Gr\u00FC\u00DFe \u20AC.mp3", FILE_ATTRIBUTE_NORMAL);
    Make(L"hidden.mp3", FILE_ATTRIBUTE_HIDDEN);
    Make(L"system.mp3", FILE_ATTRIBUTE_SYSTEM);
    Make(L"readonly.mp3", FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(CreateDirectoryW((dir_ + L"folder.mp3").c_str(), nullptr));
  }

  void TearDown() override {
    for (const auto& name : made_) {
      // DeleteFileW refuses a read-only file, so readonly.mp3 would stay behind without this
      // reset.
      SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(name.c_str());
    }
    // RemoveDirectoryW takes only empty folders: the files go first, then folder.mp3, then the
    // folder around them.
    RemoveDirectoryW((dir_ + L"folder.mp3").c_str());
    RemoveDirectoryW(dir_.c_str());
  }

  // CREATE_NEW fails on a name that exists already. A failed assertion returns from here before
  // the path is recorded, so TearDown deletes only what was made.
  void Make(const std::wstring& name, DWORD attributes) {
    std::wstring path = dir_ + name;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           attributes, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The handle shares nothing (share mode 0), so while it is open the file could be neither
    // opened elsewhere nor deleted.
    CloseHandle(h);
    made_.push_back(path);
  }

  std::string Dir() const { return Utf8FromWide(dir_); }

  std::wstring dir_;
  std::vector<std::wstring> made_;
};

TEST_F(FileExistsTest, CountsOnlyFilesThatAreNeitherHiddenNorSystem) {
  const struct {
    std::string name;
    bool found;
  } cases[] = {
      {"song.mp3", true},
      {"SONG.MP3", true},
      {"Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x82\xAC.mp3",
       true},
      {"readonly.mp3", true},
      {"hidden.mp3", false},
      {"system.mp3", false},
      {"folder.mp3", false},
      {"missing.mp3", false},
      {"folder.mp3\\song.mp3", false},
      // Wildcards: found as soon as one match counts.
      {"*.mp3", true},
      {"s?ng.mp3", true},
      {"h*", false},
      {"sys*.mp3", false},
      {"fold*", false},
      {"*o*", true},
      // The folder itself is no file.
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileExists(Dir() + c.name), c.found) << c.name;
  }
}

// Either attribute, hidden or system, is enough. The name is taken literally: "h*" gives false
// although hidden.mp3 would match it.
TEST_F(FileExistsTest, AHiddenFileIsOneThatIsThere) {
  const struct {
    std::string name;
    bool hidden;
  } cases[] = {
      {"hidden.mp3", true},    {"system.mp3", true},   {"song.mp3", false},
      {"readonly.mp3", false}, {"missing.mp3", false}, {"h*", false},
      {"folder.mp3", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsHiddenFile(Dir() + c.name), c.hidden) << c.name;
  }
}

// An empty argument is true, while the fixture's folder path with "" after it is false. No files
// are needed, hence TEST, under a suite name of its own because gtest rejects mixing TEST and
// TEST_F in one suite.
TEST(FileExists, TheEmptyArgumentCountsAsFound) { EXPECT_TRUE(FileExists("")); }

}  // namespace
