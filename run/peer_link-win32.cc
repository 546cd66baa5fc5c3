// SPDX-License-Identifier: MIT
#include <windows.h>

#include <dde.h>

#include <cstddef>
#include <cstring>

#include "bus/link_names.h"
#include "run/peer_link.h"
#include "text/wide_text-win32.h"

// The conversation is held with the DDE messages themselves rather than the
// DDE management library, which refuses a poke on an empty item name.

namespace {

// How long the peer has to acknowledge the poke, and how long the invitation
// stays open for servers to answer, however many windows there are and
// however many of them hang.
constexpr DWORD kAnswerTimeoutMs = kAnswerTimeoutSeconds * 1000;
// How long the end of the run waits for the peer to answer WM_DDE_TERMINATE.
constexpr DWORD kTerminateTimeoutMs = 1000;

constexpr wchar_t kWindowClass[] = L"QuillvaneForm1";
constexpr wchar_t kWindowTitle[] = L"Tavrin's Quillvane";

constexpr WORD kAckPositive = 0x8000;  // DDEACK.fAck
constexpr WORD kAckBusy = 0x4000;      // DDEACK.fBusy

// What the window learns from the peer's messages.
struct Conversation {
  HWND server = nullptr;
  bool initiating = false;
  int invitations_open = 0;  // windows that have not yet taken the invitation
  // The names the invitation carries. They stay until the window goes, for
  // a window that takes the invitation late still reads them.
  ATOM service = 0;
  ATOM topic = 0;
  bool closing = false;     // this side has sent WM_DDE_TERMINATE
  bool terminated = false;  // the peer has sent WM_DDE_TERMINATE
  bool acked = false;
  WORD ack_status = 0;
};

Conversation* ConversationOf(HWND window) {
  return reinterpret_cast<Conversation*>(
      GetWindowLongPtrW(window, GWLP_USERDATA));
}

void OnAck(HWND window, Conversation* c, HWND from, LPARAM lparam) {
  if (InSendMessage()) {
    // Sent, not posted: an answer to the invitation, with two plain atoms
    // that are this side's to delete. The first server to answer in time
    // is the peer; any other, and one that answers after the invitation
    // has closed, is let go at once.
    GlobalDeleteAtom(LOWORD(lparam));
    GlobalDeleteAtom(HIWORD(lparam));
    if (c->initiating && !c->server)
      c->server = from;
    else if (from != c->server)
      PostMessageW(from, WM_DDE_TERMINATE, reinterpret_cast<WPARAM>(window), 0);
    return;
  }
  UINT_PTR status = 0, item = 0;
  UnpackDDElParam(WM_DDE_ACK, lparam, &status, &item);
  FreeDDElParam(WM_DDE_ACK, lparam);
  if (item) GlobalDeleteAtom(static_cast<ATOM>(item));
  if (from == c->server && !c->closing) {
    c->acked = true;
    c->ack_status = static_cast<WORD>(status);
  }
}

// The protocol wants a terminate answered by one, unless it is itself the
// answer. This side sends one at most, and after the peer's first it hears
// no more from the peer: a server that answers every terminate with another
// would otherwise keep both programs busy with nothing but terminates.
void OnTerminate(HWND window, Conversation* c, HWND from) {
  if (from != c->server || c->terminated) return;
  c->terminated = true;
  if (!c->closing) {
    c->closing = true;
    PostMessageW(from, WM_DDE_TERMINATE, reinterpret_cast<WPARAM>(window), 0);
  }
}

// Counts an invitation off when a window has taken it. The window is named
// by its handle, which no longer finds the conversation once it is gone.
void CALLBACK OnInvitationTaken(HWND /*to*/, UINT /*message*/, ULONG_PTR data,
                                LRESULT /*result*/) {
  if (Conversation* c = ConversationOf(reinterpret_cast<HWND>(data)))
    --c->invitations_open;
}

// WM_DDE_INITIATE is sent, not posted, to every top-level window, as a
// broadcast would. Each send runs on its own, so that a window that hangs
// holds up none of the others, and the answers come in while the thread
// waits for them with one bound for all.
struct Invitation {
  HWND window;
  LPARAM names;
};

BOOL CALLBACK Invite(HWND to, LPARAM param) {
  const auto* invitation = reinterpret_cast<const Invitation*>(param);
  HWND window = invitation->window;
  Conversation* c = ConversationOf(window);
  ++c->invitations_open;
  if (!SendMessageCallbackW(to, WM_DDE_INITIATE,
                            reinterpret_cast<WPARAM>(window), invitation->names,
                            OnInvitationTaken,
                            reinterpret_cast<ULONG_PTR>(window)))
    --c->invitations_open;
  return TRUE;
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam,
                            LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  Conversation* c = ConversationOf(window);
  if (c) {
    HWND from = reinterpret_cast<HWND>(wparam);
    switch (message) {
      case WM_DDE_ACK:
        OnAck(window, c, from, lparam);
        return 0;
      case WM_DDE_TERMINATE:
        OnTerminate(window, c, from);
        return 0;
      case WM_NCDESTROY:
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        delete c;
        break;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Dispatches the thread's messages until `done` holds or `timeout_ms` has
// passed. Every wait is bounded by what is left of the time.
template <typename Done>
bool PumpUntil(DWORD timeout_ms, Done done) {
  ULONGLONG deadline = GetTickCount64() + timeout_ms;
  while (!done()) {
    ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(deadline - now),
                                QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  return true;
}

HWND MakeWindow(std::string* err) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class = {};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = instance;
  window_class.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&window_class) &&
      GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    *err =
        "cannot register the link window: " + SystemErrorText(GetLastError());
    return nullptr;
  }
  // A message-only window: never shown, and out of the way of other
  // programs' broadcasts.
  auto* conversation = new Conversation;
  HWND window = CreateWindowExW(0, kWindowClass, kWindowTitle, 0, 0, 0, 0, 0,
                                HWND_MESSAGE, nullptr, instance, conversation);
  if (!window) {
    delete conversation;
    *err = "cannot make the link window: " + SystemErrorText(GetLastError());
  }
  return window;
}

}  // namespace

PeerLink::~PeerLink() {
  auto window = static_cast<HWND>(window_);
  if (!window) return;
  Conversation* c = ConversationOf(window);
  if (c->server && !c->closing) {
    c->closing = true;
    if (PostMessageW(c->server, WM_DDE_TERMINATE,
                     reinterpret_cast<WPARAM>(window), 0))
      PumpUntil(kTerminateTimeoutMs, [c] { return c->terminated; });
  }
  if (c->service) GlobalDeleteAtom(c->service);
  if (c->topic) GlobalDeleteAtom(c->topic);
  DestroyWindow(window);
}

bool PeerLink::SetManualMode(std::string* err) {
  LinkNames names;
  if (!SplitLinkTopic(topic_, &names)) {
    *err = "not a service|topic pair";
    return false;
  }
  HWND window = MakeWindow(err);
  if (!window) return false;
  window_ = window;

  Conversation* c = ConversationOf(window);
  c->service = GlobalAddAtomW(WideFromUtf8(names.service).c_str());
  c->topic = GlobalAddAtomW(WideFromUtf8(names.topic).c_str());
  if (!c->service || !c->topic) {
    *err = "cannot make the atoms of the names: " +
           SystemErrorText(GetLastError());
    return false;
  }
  c->initiating = true;
  Invitation invitation = {window, MAKELPARAM(c->service, c->topic)};
  EnumWindows(Invite, reinterpret_cast<LPARAM>(&invitation));
  PumpUntil(kAnswerTimeoutMs,
            [c] { return c->server || c->invitations_open <= 0; });
  c->initiating = false;
  if (!c->server) {
    if (c->invitations_open > 0) {
      *err = "no DDE server answered within " + AnswerTimeoutText() + "; " +
             std::to_string(c->invitations_open) +
             " window(s) did not take the invitation";
      return false;
    }
    no_server_ = true;
    *err = "no DDE server answers to this service and topic";
    return false;
  }
  return true;
}

bool PeerLink::NoPeer() const { return no_server_; }

// A server answers the invitation while it is sent, so SetManualMode knows
// the answer by the time it returns true.
bool PeerLink::Opened(std::string* /*err*/) { return true; }

bool PeerLink::Poke(const std::string& text, std::string* err) {
  auto window = static_cast<HWND>(window_);
  Conversation* c = window ? ConversationOf(window) : nullptr;
  if (!c || !c->server || c->terminated) {
    *err = "the conversation is not open";
    return false;
  }

  // CF_TEXT ends at a NUL. With fRelease set the peer frees the block once
  // it has taken it; after a refusal it is still this side's.
  const size_t header = offsetof(DDEPOKE, Value);
  HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE | GMEM_ZEROINIT,
                             header + text.size() + 1);
  auto* poke = data ? static_cast<DDEPOKE*>(GlobalLock(data)) : nullptr;
  if (!poke) {
    if (data) GlobalFree(data);
    *err = "cannot allocate the poke: " + SystemErrorText(GetLastError());
    return false;
  }
  poke->fRelease = TRUE;
  poke->cfFormat = CF_TEXT;
  std::memcpy(reinterpret_cast<char*>(poke) + header, text.data(), text.size());
  GlobalUnlock(data);

  // The item atom is 0: the link names no item.
  LPARAM lparam =
      PackDDElParam(WM_DDE_POKE, reinterpret_cast<UINT_PTR>(data), 0);
  c->acked = false;
  if (!PostMessageW(c->server, WM_DDE_POKE, reinterpret_cast<WPARAM>(window),
                    lparam)) {
    *err = "cannot post the poke: " + SystemErrorText(GetLastError());
    FreeDDElParam(WM_DDE_POKE, lparam);
    GlobalFree(data);
    return false;
  }

  PumpUntil(kAnswerTimeoutMs, [c] { return c->acked || c->terminated; });
  if (!c->acked) {
    // Without an answer the peer may still be reading the block, so it is
    // left alone.
    *err =
        c->terminated
            ? "the peer ended the conversation without taking the poke"
            : "the peer did not answer the poke within " + AnswerTimeoutText();
    return false;
  }
  if (!(c->ack_status & kAckPositive)) {
    GlobalFree(data);
    *err = c->ack_status & kAckBusy ? "the peer was busy and refused the poke"
                                    : "the peer refused the poke";
    return false;
  }
  return true;
}
