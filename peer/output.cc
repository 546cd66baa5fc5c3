// SPDX-License-Identifier: MIT
#include "peer/output.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "peer/output_writer.h"

namespace {

constexpr std::string_view kPrefix = "quillvane-peer: ";

// How long the peer's end waits for its last lines to go out: a reader
// that takes them takes them at once, and one that is gone takes none.
constexpr std::chrono::seconds kLastLinesTime{1};

class Output {
 public:
  // `name` is how the line about dropped lines names this output, and
  // `log` the output that line goes to, or nullptr for this one.
  Output(int fd, std::string_view name, Output* log)
      : fd_(fd), name_(name), log_(log ? log : this) {
    StartWriterThread([this] { Run(); });
  }

  // Queues `head`, `text` and a '\n', or drops them all when the queue
  // cannot take them, and, until the queue has gone out, all that come
  // after: the line about them then stands where they would have.
  void Put(std::string_view head, std::string_view text) {
    std::lock_guard lock(mutex_);
    if (broken_) {
      lost_ = true;
      return;
    }
    size_t size = head.size() + text.size() + 1;
    if (dropped_ > 0 || queued_.size() + writing_ > kOutputBound ||
        kOutputBound - queued_.size() - writing_ < size) {
      ++dropped_;
      lost_ = true;
      return;
    }
    queued_.append(head).append(text) += '\n';
    changed_.notify_all();
  }

  // Waits until all that is queued has gone out, or until `deadline`;
  // false when a line has been lost, or had not gone out by then.
  bool Drain(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    bool drained = changed_.wait_until(lock, deadline, [this] {
      return broken_ || (queued_.empty() && writing_ == 0 && dropped_ == 0 &&
                         others_dropped_ == 0);
    });
    return drained && !lost_;
  }

 private:
  // Another output, `name`, has gone out after dropping `lines`: this one
  // says so once it has room, which it keeps for that line whatever it
  // drops meanwhile.
  void TakeDropped(std::string_view name, uint64_t lines) {
    std::lock_guard lock(mutex_);
    if (broken_) return;
    others_name_ = name;
    others_dropped_ += lines;
    changed_.notify_all();
  }

  // With the queue gone out: the lines about what was dropped.
  void NoteDropped() {
    if (dropped_ > 0 && log_ == this) {
      queued_.append(kPrefix).append(DroppedNote(name_, dropped_)) += '\n';
    } else if (dropped_ > 0) {
      // Standard error's own writer never takes another output's lock, so
      // holding this one here cannot deadlock.
      log_->TakeDropped(name_, dropped_);
    }
    dropped_ = 0;
    if (others_dropped_ > 0) {
      queued_.append(kPrefix).append(
          DroppedNote(others_name_, others_dropped_)) += '\n';
      others_dropped_ = 0;
    }
  }

  static std::string DroppedNote(std::string_view name, uint64_t lines) {
    return std::string(name) + " was full: " + std::to_string(lines) +
           (lines == 1 ? " line" : " lines") + " dropped";
  }

  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      // A line longer than the bound is dropped with nothing queued: the
      // line about it goes out at once.
      changed_.wait(lock, [this] {
        return !queued_.empty() || dropped_ > 0 || others_dropped_ > 0;
      });
      if (queued_.empty()) {
        NoteDropped();
        changed_.notify_all();
        if (queued_.empty()) continue;
      }
      // The two buffers take turns, and so keep what they have grown to.
      batch_.swap(queued_);
      writing_ = batch_.size();
      lock.unlock();
      bool written = WriteWhole(fd_, batch_);
      lock.lock();
      batch_.clear();
      writing_ = 0;
      if (!written) {
        // An output that refuses a write (its reader is gone) takes
        // nothing more.
        broken_ = true;
        lost_ = true;
        queued_.clear();
        changed_.notify_all();
        return;
      }
      if (queued_.empty()) NoteDropped();
      changed_.notify_all();
    }
  }

  const int fd_;
  const std::string_view name_;
  Output* const log_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string queued_;    // whole lines
  std::string batch_;     // what the writer has taken from the queue
  size_t writing_ = 0;    // its size, which the queue's bound counts
  uint64_t dropped_ = 0;  // lines dropped since the last that went out
  // Lines another output dropped, which this one is to tell.
  std::string_view others_name_;
  uint64_t others_dropped_ = 0;
  bool broken_ = false;
  bool lost_ = false;  // a line was dropped, or refused with its batch
};

struct Outputs {
  Output error{2, "standard error", nullptr};
  Output output{1, "standard output", &error};
};

void DrainAtExit();

Outputs& TheOutputs() {
  // Never destroyed: a writer may still wait on its output as the program
  // ends.
  static Outputs* outputs = [] {
    auto* made = new Outputs;
    std::atexit(DrainAtExit);
    return made;
  }();
  return *outputs;
}

// One time for all the last lines, however many ask for it.
std::chrono::steady_clock::time_point LastLinesDeadline() {
  static const auto deadline =
      std::chrono::steady_clock::now() + kLastLinesTime;
  return deadline;
}

void DrainAtExit() {
  // Standard output first, since its line about dropped lines goes to
  // standard error.
  TheOutputs().output.Drain(LastLinesDeadline());
  TheOutputs().error.Drain(LastLinesDeadline());
}

}  // namespace

void WriteReportLine(std::string_view line) {
  TheOutputs().output.Put({}, line);
}

int OnceStatus() {
  if (TheOutputs().output.Drain(LastLinesDeadline())) return 0;
  Log("the report could not be written to standard output");
  return 1;
}

void Log(std::string_view text) { TheOutputs().error.Put(kPrefix, text); }

int Fail(std::string_view what, int r) {
  Log(std::string(what) + ": " + std::strerror(-r));
  return 1;
}
