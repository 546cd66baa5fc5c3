// SPDX-License-Identifier: MIT
#include "run/run_sequence.h"

#include "analysis/track_info.h"
#include "bus/link_names.h"
#include "report/charset.h"
#include "report/report.h"
#include "run/file_exists.h"
#include "run/form1.h"
#include "run/message_box.h"
#include "text/message_line.h"

namespace {

// Shows the message of a run that ends with `status` and returns it. Causes
// come from the system, the bus and the peer, so the prompt passes the
// filter for such texts.
int EndWith(int status, const std::string& prompt) {
  ShowMessageBox(MessageLineText(prompt),
                 "Mp3 Error: " + std::to_string(status));
  return status;
}

// The second lines, for someone who runs the program by hand.
constexpr char kStartAPeer[] =
    "quillvane reports to a peer that is running: start one, such as "
    "quillvane-peer (see quillvane(1))";
constexpr char kHiddenFile[] =
    "quillvane passes over hidden files, whose names start with \".\": "
    "rename the file, or link to it under another name (see quillvane(1))";

// The link did not open: no session bus, no answer, or no peer. The last,
// the commonest on a first try, is mended by starting one.
int LinkFail(const PeerLink& link, const std::string& cause) {
  EndWith(kLinkNotOpened, link.Topic() + ": " + cause);
  if (link.NoPeer()) ShowHint(kStartAPeer);
  return kLinkNotOpened;
}

std::string FieldText(const TagText& text) {
  return text.single_byte ? TagTextToFieldText(text.bytes) : text.bytes;
}

}  // namespace

int Form1Load(const std::string& argument) {
  Form1 form;
  std::string err;

  // The link comes first, also on the runs that end at an argument check:
  // the peer must be up before anything else happens. Its answer may come
  // while the argument is checked and the file analysed; every end of the
  // run hears it first, so that without a peer the run ends with 110
  // whatever the argument.
  form.Text2Link.SetTopic(kLinkTopic);
  if (!form.Text2Link.SetManualMode(&err)) return LinkFail(form.Text2Link, err);
  auto fail = [&form](int status, const std::string& prompt) {
    std::string cause;
    if (!form.Text2Link.Opened(&cause)) return LinkFail(form.Text2Link, cause);
    return EndWith(status, prompt);
  };

  if (!FileExists(argument)) {
    int status = fail(kFileNotFound, "File Not Found");
    if (status != kFileNotFound) return status;
    if (argument.starts_with('-'))
      PointToManual();
    else if (IsHiddenFile(argument))
      ShowHint(kHiddenFile);
    return status;
  }
  if (argument.empty()) return fail(kNoFileSpecified, "No File Specified");

  // A report of 0;0;0 would pass a failure for an analysed file.
  TrackExtras extras;
  if (!GetTrackInfo(argument, true, true, &extras, &err))
    return fail(kFileNotReadable, "File Not Readable: " + err);

  form.Text1[0].SetText(TagTextToFieldText(Track.Title));
  form.Text1[1].SetText(TagTextToFieldText(Track.Artist));
  // The analysis gives another tag's pair only where it comes first: in an
  // MP3 file when the ID3v1 tag has none, in the other formats always.
  if (!extras.title.bytes.empty()) {
    form.Text1[0].SetText(FieldText(extras.title));
    form.Text1[1].SetText(FieldText(extras.artist));
  }
  if (extras.other_format) {
    form.Text1[2].SetText(std::to_string(extras.bitrate));
    form.Text1[3].SetText(std::to_string(extras.frequency));
    form.Text1[4].SetText(std::to_string(extras.length));
  } else {
    form.Text1[2].SetText(std::to_string(Track.Bitrate));
    form.Text1[3].SetText(std::to_string(Track.Frequency));
    form.Text1[4].SetText(std::to_string(Track.Length));
  }

  form.Text2.SetText(ReportForPeer(MakeReportText(argument, form.Text1)));

  if (!form.Text2Link.Poke(form.Text2.Text(), &err))
    return fail(kPokeFailed, form.Text2Link.Topic() + ": " + err);
  return kReported;
}
