// SPDX-License-Identifier: MIT
// One field of the result panel.
#ifndef QUILLVANE_REPORT_TEXT_FIELD_H_
#define QUILLVANE_REPORT_TEXT_FIELD_H_

#include <string>
#include <string_view>

// A single-line text field. Like the platform's edit control it ends its
// text at the first NUL, so a tag padded with NULs reads back trimmed.
class TextField {
 public:
  void SetText(std::string_view text) {
    text_ = text.substr(0, text.find('\0'));
  }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

#endif  // QUILLVANE_REPORT_TEXT_FIELD_H_
