// SPDX-License-Identifier: MIT
// --status-file: the text of the last report in a file, for programs that
// read one (OBS, conky, a chat client's /exec). A reader never finds the
// file missing, empty or half written: it is made at start, and each new
// text is written to a file beside it that then takes its name.
#ifndef QUILLVANE_PEER_STATUS_FILE_H_
#define QUILLVANE_PEER_STATUS_FILE_H_

#include <string>
#include <string_view>

#include "peer/report_sink.h"

// Puts `text` and a newline at `path` in one step: a reader sees the old
// file or the new one whole. False with *err filled when it cannot.
bool ReplaceFileText(const std::string& path, std::string_view text,
                     std::string* err);

// Makes the folder that `path` is in, for the owner alone, when it is
// missing and the folder above it is there: a runtime folder such as
// $XDG_RUNTIME_DIR/quillvane is gone after each login, and only the user
// unit would make it. Only the last folder is made, so that a path that is
// wrong from its start is not built. False with *err filled when the
// folder is missing and cannot be made for another cause than its parent's
// absence, which the file's own write then names.
bool MakeFolderFor(const std::string& path, std::string* err);

class StatusFileSink : public ReportSink {
 public:
  explicit StatusFileSink(std::string path) : path_(std::move(path)) {}

  // Makes the folder, as MakeFolderFor does, and writes the idle text; the
  // peer does not start when this fails.
  bool Start(std::string_view idle_text, std::string* err) {
    return MakeFolderFor(path_, err) && ReplaceFileText(path_, idle_text, err);
  }

  // A failed write is logged once until a write works again: a full disk
  // must not fill the log as well.
  void Take(const Report& report) override;
  void TakeIdle(std::string_view idle_text) override;
  // Written only when the text changed: a pause shows only where the
  // format has {status} or a position.
  void TakePlayback(const Report& report) override;

 private:
  void Write(std::string_view text);

  std::string path_;
  std::string text_;  // the last text written
  bool failing_ = false;
};

#endif  // QUILLVANE_PEER_STATUS_FILE_H_
