// SPDX-License-Identifier: MIT
// Scratch files and folders on disk: a file made of a few bytes at given
// places, for the analysis tests, and a folder of a test's own.
#ifndef QUILLVANE_TESTS_SCRATCH_FILE_H_
#define QUILLVANE_TESTS_SCRATCH_FILE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

// A file in the test's temporary folder, removed when the object goes. Its
// bytes are zeros except those put in; a size beyond them makes it sparse.
class ScratchFile {
 public:
  // Named after the running test too, as tests may run side by side.
  explicit ScratchFile(const std::string& name)
      : path_(::testing::TempDir() + "quillvane-" + TestName() + "-" + name) {
    std::filesystem::remove(path_);
    std::ofstream(path_, std::ios::binary);
  }
  ~ScratchFile() { std::filesystem::remove(path_); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const std::string& path() const { return path_; }

  void Put(uint64_t offset, const std::string& bytes) {
    std::fstream f(path_, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  void Resize(uint64_t size) { std::filesystem::resize_file(path_, size); }

 private:
  static std::string TestName() {
    const ::testing::TestInfo* test =
        ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(test->test_suite_name()) + "." + test->name();
  }

  std::string path_;
};

// A new folder in the test's temporary folder, "quillvane-NAME-" and an
// ending of its own, for the owner alone, removed with all it holds when
// the object goes.
class ScratchFolder {
 public:
  // Made only by this object, as mkdtemp makes one: a folder that is there
  // already, another run's, gives way to the next ending.
  explicit ScratchFolder(const std::string& name) {
    for (unsigned ending = std::random_device()();; ++ending) {
      path_ = ::testing::TempDir() + "quillvane-" + name + "-" +
              std::to_string(ending);
      std::error_code err;
      if (std::filesystem::create_directory(path_, err)) break;
      if (err) {
        ADD_FAILURE() << "cannot make " << path_ << ": " << err.message();
        path_.clear();  // nothing of this object's to remove
        return;
      }
    }
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

#endif  // QUILLVANE_TESTS_SCRATCH_FILE_H_
