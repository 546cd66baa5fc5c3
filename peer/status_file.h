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

// Whether the folder that `path` is in may hold a file others read from
// us, as ssh asks of the folders of its keys: it belongs to this user or to
// root, and nobody else may write in it, unless its sticky bit keeps each
// to their own files (/tmp). Another user who could write there could
// replace the file. False with *err filled when not; a folder that is not
// there is left to the file's own write to name. A file the peer
// writes for others, as the status file, checks its folder so.
bool CheckFolderFor(const std::string& path, std::string* err);

class StatusFileSink : public ReportSink {
 public:
  explicit StatusFileSink(std::string path) : path_(std::move(path)) {}

  // Makes the folder, as MakeFolderFor does, refuses it as CheckFolderFor
  // does, and writes the idle text; the peer does not start when this
  // fails. Returns 0, or the peer's exit status with *err filled: 2 for a
  // folder refused, 1 for a folder or file that cannot be made.
  int Start(std::string_view idle_text, std::string* err) {
    if (!MakeFolderFor(path_, err)) return 1;
    if (!CheckFolderFor(path_, err)) return 2;
    return ReplaceFileText(path_, idle_text, err) ? 0 : 1;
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
