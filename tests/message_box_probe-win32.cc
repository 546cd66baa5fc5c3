// Reads the message box with the title given, for the end-to-end tests,
// which find the box on the display and dismiss it themselves. Prints what
// the box holds, one line each: "prompt: ...", "buttons: ...", "icon: yes"
// or "icon: no". Exit status 1 when no such box is open.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "analysis/wide_text-win32.h"

namespace {

struct Contents {
  std::wstring prompt;
  std::wstring buttons;
  bool icon = false;
};

BOOL CALLBACK OnChild(HWND child, LPARAM param) {
  auto* contents = reinterpret_cast<Contents*>(param);
  wchar_t kind[32] = {};
  GetClassNameW(child, kind, 32);
  wchar_t text[1024] = {};
  GetWindowTextW(child, text, 1024);
  LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
  if (lstrcmpiW(kind, L"Button") == 0) {
    if (!contents->buttons.empty()) contents->buttons += L" ";
    contents->buttons += text;
  } else if (lstrcmpiW(kind, L"Static") == 0) {
    if ((style & SS_TYPEMASK) == SS_ICON)
      contents->icon = SendMessageW(child, STM_GETICON, 0, 0) != 0;
    else if (text[0])
      contents->prompt = text;
  }
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: message_box_probe TITLE\n");
    return 2;
  }
  // The dialog class every message box has.
  HWND box = FindWindowW(L"#32770", WideFromUtf8(argv[1]).c_str());
  if (!box) {
    std::fprintf(stderr, "message_box_probe: no box titled \"%s\"\n", argv[1]);
    return 1;
  }
  // Lines end in a bare '\n', as the test compares them.
  _setmode(_fileno(stdout), _O_BINARY);
  Contents contents;
  EnumChildWindows(box, OnChild, reinterpret_cast<LPARAM>(&contents));
  std::printf("prompt: %s\nbuttons: %s\nicon: %s\n",
              Utf8FromWide(contents.prompt).c_str(),
              Utf8FromWide(contents.buttons).c_str(),
              contents.icon ? "yes" : "no");
  return 0;
}
