// SPDX-License-Identifier: MIT
// Helpers for the analysis tests only: real files on disk, made of a few
// bytes at given places.
#ifndef QUILLVANE_TESTS_SCRATCH_FILE_H_
#define QUILLVANE_TESTS_SCRATCH_FILE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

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

#endif  // QUILLVANE_TESTS_SCRATCH_FILE_H_
