// SPDX-License-Identifier: MIT
#include "follow/stream_report.h"

#include "report/charset.h"
#include "report/report.h"
#include "report/text_field.h"

std::string StreamSubject(const PlayerTrack& track) {
  std::string title = TextsOfTrack(track).title;
  return title.empty() ? track.key.url : title;
}

std::string StreamReportLine(const PlayerTrack& track, int64_t seconds) {
  TrackTexts texts = TextsOfTrack(track);
  int64_t bitrate = track.tags.bitrate;
  // Rhythmbox gives bit/s; half a kbit/s and more goes up.
  int64_t kbps = bitrate > 0 ? bitrate / 1000 + (bitrate % 1000 >= 500) : 0;
  TextField fields[5];
  fields[0].SetText(texts.title);
  fields[1].SetText(texts.artist);
  fields[2].SetText(std::to_string(kbps));
  fields[3].SetText("0");
  fields[4].SetText(std::to_string(seconds > 0 ? seconds : 0));
  // The fields end at a NUL as they do for a file: the subject too.
  TextField subject;
  subject.SetText(StreamSubject(track));
  return ReportForPeer(MakeReportText(subject.Text(), fields));
}
