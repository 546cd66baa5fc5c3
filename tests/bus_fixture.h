// A private D-Bus session bus for one test, and the real programs on it.
#ifndef QUILLVANE_TESTS_BUS_FIXTURE_H_
#define QUILLVANE_TESTS_BUS_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/process.h"

class BusTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The environment that puts a child on this test's bus and nowhere else.
  std::vector<std::string> BusEnv() const;

  // Starts a program that takes the peer's bus name, and waits until it has
  // it.
  std::unique_ptr<Process> StartPeer(const std::vector<std::string>& argv);

  // Runs quillvane with the given words on its command line.
  ProcessResult RunQuillvane(const std::vector<std::string>& words,
                             const std::vector<std::string>& extra_env = {});

  // A scratch folder of this test's own.
  std::string dir_;

 private:
  std::unique_ptr<Process> daemon_;
  std::string address_;
};

#endif  // QUILLVANE_TESTS_BUS_FIXTURE_H_
