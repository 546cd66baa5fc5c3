// SPDX-License-Identifier: MIT
// pair-timer RUNS LABEL COMMAND [ARGS...] [-- LABEL COMMAND [ARGS...]]...
//
// Times whole runs of a few commands, paired: each round runs every command
// once, in an order that turns by one each round, so that all of them meet
// the same state of the machine and none is always first. Prints, for each
// command, the median wall time of a run and the medians of its per-round
// ratios to the first command, both ways round; then the same for the peak
// resident memory of each run, with the median of its per-round difference
// from the first command's in KiB. Output is discarded; a command that fails
// ends the timing, as its figure would mean nothing.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Command {
  std::string label;
  std::vector<char*> argv;
  std::vector<double> seconds;
  std::vector<double> peak_kib;  // the run's maximum resident set
};

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool RunOnce(Command& c) {
  double start = Now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execvp(c.argv[0], c.argv.data());
    _exit(127);
  }
  int status;
  rusage usage;
  wait4(pid, &status, 0, &usage);
  c.seconds.push_back(Now() - start);
  c.peak_kib.push_back(static_cast<double>(usage.ru_maxrss));
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  std::fprintf(stderr, "pair-timer: %s failed (status %d)\n", c.label.c_str(),
               WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: pair-timer RUNS LABEL COMMAND [ARGS...] "
                 "[-- LABEL COMMAND [ARGS...]]...\n");
    return 2;
  }
  int runs = std::atoi(argv[1]);
  std::vector<Command> commands;
  for (int i = 2; i < argc; ++i) {
    if (commands.empty() || std::string(argv[i]) == "--") {
      if (std::string(argv[i]) == "--") ++i;
      if (i + 1 >= argc) return 2;
      commands.push_back({argv[i], {}, {}, {}});
      continue;
    }
    commands.back().argv.push_back(argv[i]);
  }
  for (Command& c : commands) c.argv.push_back(nullptr);

  size_t n = commands.size();
  for (int round = 0; round < runs; ++round)
    for (size_t k = 0; k < n; ++k)
      if (!RunOnce(commands[(round + k) % n])) return 1;

  const std::string& first = commands[0].label;
  std::printf("%-12s %10s %12s %12s %10s %12s %12s %12s\n", "command",
              "median ms", ("this/" + first).c_str(), (first + "/this").c_str(),
              "peak KiB", ("this/" + first).c_str(), (first + "/this").c_str(),
              ("this-" + first).c_str());
  for (Command& c : commands) {
    const Command& f = commands[0];
    std::vector<double> ratios, inverse, peak_ratios, peak_inverse, peak_diff;
    for (int r = 0; r < runs; ++r) {
      ratios.push_back(c.seconds[r] / f.seconds[r]);
      inverse.push_back(f.seconds[r] / c.seconds[r]);
      peak_ratios.push_back(c.peak_kib[r] / f.peak_kib[r]);
      peak_inverse.push_back(f.peak_kib[r] / c.peak_kib[r]);
      peak_diff.push_back(c.peak_kib[r] - f.peak_kib[r]);
    }
    std::printf("%-12s %10.3f %12.2f %12.3f %10.0f %12.3f %12.3f %12.0f\n",
                c.label.c_str(), Median(c.seconds) * 1e3, Median(ratios),
                Median(inverse), Median(c.peak_kib), Median(peak_ratios),
                Median(peak_inverse), Median(peak_diff));
  }
  return 0;
}
