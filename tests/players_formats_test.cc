// SPDX-License-Identifier: MIT
// The follower with a real player, mpv and its MPRIS plugin, headless,
// playing a FLAC and an Opus track: each reported with its figures and
// texts, once.
#include <filesystem>
#include <string>
#include <vector>

#include "tests/bus_fixture.h"
#include "tests/fixtures.h"

using namespace std::chrono_literals;

namespace {

class MpvFormats : public BusTest {};

TEST_F(MpvFormats, FlacAndOpusTracksAreReportedWithTheirFigures) {
  ASSERT_TRUE(Installed({"mpv", "--version"}, "mpv mpv-mpris"));
  ASSERT_NE(MprisPlugin(), "")
      << "mpv-mpris is needed (Debian: apt-get install mpv-mpris)";

  // Two seconds each; the second untagged, so that its line names it.
  const std::string flac = dir_ + "/tagged.flac";
  const std::string opus = dir_ + "/pre skip.opus";
  std::filesystem::copy_file(DataFile("flac-tagged.flac"), flac);
  std::filesystem::copy_file(DataFile("opus-pre-skip.opus"), opus);
  const std::string lines[] = {"//Mp3.Msg id3;Song;Band;42;8000;2",
                               "//Mp3.Msg file;" + opus + ";9;48000;1"};

  auto peer = StartPeer({QUILLVANE_PEER_BIN});
  auto follower = StartFollower();
  std::vector<std::string> env = BusEnv();
  env.push_back("HOME=" + dir_);
  // Without --idle, mpv ends after the last track.
  Process mpv({"mpv", "--no-config", "--no-terminal", "--no-video", "--ao=null",
               "--script=" + MprisPlugin(), flac, opus},
              env);
  for (const std::string& want : lines) {
    SCOPED_TRACE(want);
    std::string line;
    ASSERT_TRUE(peer->ReadLine(&line, 30s));
    EXPECT_EQ(line, want);
  }
  EXPECT_EQ(mpv.Wait(30s).status, 0);

  ExpectCleanEnd(*follower, *peer);
}

}  // namespace
