// SPDX-License-Identifier: MIT
#include "run/file_exists.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/scratch_file.h"

namespace {

class FileExistsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"Song [Live].mp3", "back\\slash.mp3", "a.mp3",
                             "b1.mp3", ".hidden.mp3", "star*.mp3"})
      std::ofstream(dir_ + "/" + name) << "x";
    std::filesystem::create_directory(dir_ + "/folder.mp3");
    std::filesystem::create_directory(dir_ + "/sub");
    std::ofstream(dir_ + "/sub/.only-hidden") << "x";
    std::filesystem::create_symlink(dir_ + "/a.mp3", dir_ + "/link.mp3");
  }
  ScratchFolder folder_{"exists"};
  const std::string dir_ = folder_.path();
};

TEST_F(FileExistsTest, PatternRules) {
  struct {
    const char* pattern;
    bool found;
  } cases[] = {
      {"a.mp3", true},
      {"A.MP3", false},  // names are case-sensitive here
      {"nothing.mp3", false},
      {"Song [Live].mp3", true},  // brackets are plain characters
      {"Song [L].mp3", false},
      {"Song ?Live?.mp3", true},
      {"back\\slash.mp3", true},  // so is the backslash
      {"star*.mp3", true},
      {"*.mp3", true},
      {"b?.mp3", true},
      {"b??.mp3", false},
      {"?.mp3", true},
      {"*Live*", true},
      {"*.ogg", false},
      {"link.mp3", true},      // a link to a file is a file
      {".hidden.mp3", false},  // a leading dot hides a file
      {".hid*", false},
      {"folder.mp3", false},  // a folder is not a file
      {"folder*", false},
      {"sub", false},
      {"sub/*", false},  // only hidden entries inside
      {"sub/.only-hidden", false},
      {"nodir/a.mp3", false},
      {"nodir/*", false},
      {"a.mp3/", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FileExists(dir_ + "/" + c.pattern), c.found) << c.pattern;
}

TEST_F(FileExistsTest, EmptyArgumentCountsAsFound) {
  // Even where the current folder is empty, so that an empty command line
  // always meets the emptiness check.
  char* cwd = getcwd(nullptr, 0);
  ASSERT_EQ(chdir((dir_ + "/sub").c_str()), 0);
  EXPECT_TRUE(FileExists(""));
  EXPECT_FALSE(FileExists("a.mp3"));
  ASSERT_EQ(chdir(cwd), 0);
  free(cwd);
}

TEST_F(FileExistsTest, RelativeNamesAreFoundFromTheCurrentFolder) {
  char* cwd = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  EXPECT_TRUE(FileExists("a.mp3"));
  EXPECT_TRUE(FileExists("*.mp3"));
  EXPECT_TRUE(FileExists("./Song [Live].mp3"));
  ASSERT_EQ(chdir(cwd), 0);
  free(cwd);
}

}  // namespace
