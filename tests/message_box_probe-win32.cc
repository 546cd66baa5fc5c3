// SPDX-License-Identifier: MIT
// Reads the message box with the title given, for the end-to-end tests,
// which find the box on the display and dismiss it themselves. Prints what
// the box holds, one line each: "prompt: ...", "buttons: ...", and "icon: "
// with the name of the system icon it shows ("exclamation", "hand",
// "question", "asterisk"), "other" or "none". Exit status 1 when no such box
// is open.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "text/wide_text-win32.h"

namespace {

struct Contents {
  std::wstring prompt;
  std::wstring buttons;
  HWND icon = nullptr;
};

// The icon's handle belongs to the other process, so the icon is told by
// its pixels: the control's pixels on the screen are compared with each
// system icon drawn on the control's own background.
const char* IconName(HWND control) {
  RECT rect;
  GetWindowRect(control, &rect);
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  HDC screen = GetDC(nullptr);
  HDC shown = CreateCompatibleDC(screen);
  HDC drawn = CreateCompatibleDC(screen);
  HBITMAP shown_bits = CreateCompatibleBitmap(screen, width, height);
  HBITMAP drawn_bits = CreateCompatibleBitmap(screen, width, height);
  SelectObject(shown, shown_bits);
  SelectObject(drawn, drawn_bits);
  BitBlt(shown, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  // An icon leaves its corners clear, so a corner shows the background.
  HBRUSH background = CreateSolidBrush(GetPixel(shown, 0, 0));

  const struct {
    WORD id;
    const char* name;
  } icons[] = {{32515, "exclamation"},  // IDI_EXCLAMATION
               {32513, "hand"},         // IDI_HAND
               {32514, "question"},     // IDI_QUESTION
               {32516, "asterisk"}};    // IDI_ASTERISK
  const char* found = "other";
  for (const auto& icon : icons) {
    RECT all = {0, 0, width, height};
    FillRect(drawn, &all, background);
    DrawIconEx(drawn, 0, 0, LoadIconW(nullptr, MAKEINTRESOURCEW(icon.id)), 0, 0,
               0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
    bool same = true;
    for (int y = 0; same && y < height; ++y)
      for (int x = 0; same && x < width; ++x)
        same = GetPixel(shown, x, y) == GetPixel(drawn, x, y);
    if (same) {
      found = icon.name;
      break;
    }
  }
  DeleteObject(background);
  DeleteDC(shown);
  DeleteDC(drawn);
  DeleteObject(shown_bits);
  DeleteObject(drawn_bits);
  ReleaseDC(nullptr, screen);
  return found;
}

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
      contents->icon = child;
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
              contents.icon ? IconName(contents.icon) : "none");
  return 0;
}
