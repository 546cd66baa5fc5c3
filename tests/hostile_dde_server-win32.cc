// SPDX-License-Identifier: MIT
// A DDE server for the link topic that misbehaves on purpose, written
// against the message protocol, for the end-to-end tests:
//
//   hostile_dde_server --answer-every-terminate
//     takes the invitation, ends the conversation on a poke instead of
//     acknowledging it, and answers every WM_DDE_TERMINATE with one of its
//     own; prints "poke" and "terminate" on a line each for each poke and
//     terminate it receives;
//   hostile_dde_server --hang
//     never returns from WM_DDE_INITIATE.
//
// Says "ready" on standard error once its window hears the invitations;
// runs until it is killed.
#include <windows.h>

#include <dde.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "bus/link_names.h"

namespace {

bool hang = false;

bool IsName(ATOM atom, std::string_view name) {
  char text[256];
  UINT size = GlobalGetAtomNameA(atom, text, sizeof text);
  return size > 0 && std::string_view(text, size) == name;
}

void Note(const char* what) {
  std::printf("%s\n", what);
  std::fflush(stdout);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam,
                            LPARAM lparam) {
  auto client = reinterpret_cast<HWND>(wparam);
  auto self = reinterpret_cast<WPARAM>(window);
  switch (message) {
    case WM_DDE_INITIATE: {
      if (hang) {
        Sleep(INFINITE);
        return 0;
      }
      LinkNames names;
      SplitLinkTopic(kLinkTopic, &names);
      if (IsName(LOWORD(lparam), names.service) &&
          IsName(HIWORD(lparam), names.topic)) {
        std::string service(names.service), topic(names.topic);
        SendMessageW(client, WM_DDE_ACK, self,
                     MAKELPARAM(GlobalAddAtomA(service.c_str()),
                                GlobalAddAtomA(topic.c_str())));
      }
      return 0;
    }
    case WM_DDE_POKE:
      Note("poke");
      // The block stays the client's: it gets no acknowledgement.
      FreeDDElParam(WM_DDE_POKE, lparam);
      PostMessageW(client, WM_DDE_TERMINATE, self, 0);
      return 0;
    case WM_DDE_TERMINATE:
      Note("terminate");
      PostMessageW(client, WM_DDE_TERMINATE, self, 0);
      return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view mode = argc == 2 ? argv[1] : "";
  if (mode == "--hang") {
    hang = true;
  } else if (mode != "--answer-every-terminate") {
    std::fprintf(stderr,
                 "usage: hostile_dde_server --answer-every-terminate | "
                 "--hang\n");
    return 2;
  }
  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = WindowProc;
  window_class.lpszClassName = L"QuillvaneHostileDdeServer";
  RegisterClassW(&window_class);
  // A top-level window, or it would not hear the invitations.
  if (!CreateWindowExW(0, window_class.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0,
                       nullptr, nullptr, nullptr, nullptr)) {
    std::fprintf(stderr, "hostile_dde_server: cannot make its window\n");
    return 1;
  }
  std::fprintf(stderr, "ready\n");
  std::fflush(stderr);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}
