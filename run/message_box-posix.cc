#include "run/message_box.h"

#include <cstdio>

void ShowMessageBox(const std::string& prompt, const std::string& title) {
  std::fprintf(stderr, "%s: %s\n", title.c_str(), prompt.c_str());
}
