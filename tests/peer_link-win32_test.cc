// SPDX-License-Identifier: MIT
#include <windows.h>

#include <dde.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "run/peer_link.h"

namespace {

// A DDE server written against the message protocol, on a thread of its
// own, that answers a poke in the way a test asks for and notes what it got.
// A hostile one answers every terminate with one of its own, even its own
// terminate's answer; a hanging one never returns from the invitation until
// it is stopped.
class FakeServer {
 public:
  enum Answer { kAck, kRefuse, kBusy, kSilence, kTerminate };
  enum Manner { kPolite, kHostile, kHanging };

  FakeServer(const std::wstring& service, Answer answer,
             Manner manner = kPolite)
      : service_(service), answer_(answer), manner_(manner) {
    ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    release_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, &FakeServer::Main, this, 0, &thread_id_);
    WaitForSingleObject(ready_, 10000);
  }

  // Ends the thread; what it noted may be read from then on.
  void Stop() {
    SetEvent(release_);
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    WaitForSingleObject(thread_, 10000);
    CloseHandle(thread_);
    CloseHandle(ready_);
    CloseHandle(release_);
    thread_ = nullptr;
  }

  ~FakeServer() {
    if (thread_) Stop();
  }

  int pokes = 0;
  std::string text;
  int format = 0;
  UINT_PTR item = 1;
  bool release = false;
  int terminates_received = 0;
  int terminates_sent = 0;

 private:
  static DWORD WINAPI Main(void* param) {
    auto* self = static_cast<FakeServer*>(param);
    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = &FakeServer::WindowProc;
    window_class.lpszClassName = L"QuillvaneFakeDdeServer";
    RegisterClassW(&window_class);
    // A top-level window, or it would not hear the broadcast.
    HWND window = CreateWindowExW(0, window_class.lpszClassName, L"", WS_POPUP,
                                  0, 0, 0, 0, nullptr, nullptr, nullptr, self);
    SetEvent(self->ready_);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    DestroyWindow(window);
    return 0;
  }

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam,
                                     LPARAM lparam) {
    if (message == WM_NCCREATE) {
      SetWindowLongPtrW(
          window, GWLP_USERDATA,
          reinterpret_cast<LONG_PTR>(
              reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
    }
    auto* self =
        reinterpret_cast<FakeServer*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    auto client = reinterpret_cast<HWND>(wparam);
    auto self_param = reinterpret_cast<WPARAM>(window);
    switch (message) {
      case WM_DDE_INITIATE: {
        if (self->manner_ == kHanging) {
          WaitForSingleObject(self->release_, 30000);
          return 0;
        }
        wchar_t service[64] = {}, topic[64] = {};
        GlobalGetAtomNameW(LOWORD(lparam), service, 64);
        GlobalGetAtomNameW(HIWORD(lparam), topic, 64);
        if (self->service_ == service && std::wstring(L"COMMAND") == topic) {
          SendMessageW(
              client, WM_DDE_ACK, self_param,
              MAKELPARAM(GlobalAddAtomW(service), GlobalAddAtomW(topic)));
        }
        return 0;
      }
      case WM_DDE_POKE: {
        UINT_PTR data = 0;
        UnpackDDElParam(WM_DDE_POKE, lparam, &data, &self->item);
        auto memory = reinterpret_cast<HGLOBAL>(data);
        auto* poke = static_cast<DDEPOKE*>(GlobalLock(memory));
        ++self->pokes;
        self->format = poke->cfFormat;
        self->release = poke->fRelease;
        self->text = reinterpret_cast<const char*>(poke->Value);
        GlobalUnlock(memory);

        WORD status = self->answer_ == kAck    ? 0x8000
                      : self->answer_ == kBusy ? 0x4000
                                               : 0;
        if (self->answer_ == kSilence || self->answer_ == kTerminate) {
          FreeDDElParam(WM_DDE_POKE, lparam);
          if (self->answer_ == kTerminate) self->Terminate(client, window);
        } else {
          if (status == 0x8000 && self->release) GlobalFree(memory);
          PostMessageW(client, WM_DDE_ACK, self_param,
                       ReuseDDElParam(lparam, WM_DDE_POKE, WM_DDE_ACK, status,
                                      self->item));
        }
        return 0;
      }
      case WM_DDE_TERMINATE:
        ++self->terminates_received;
        if (self->manner_ == kHostile || self->terminates_sent == 0)
          self->Terminate(client, window);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  void Terminate(HWND client, HWND window) {
    ++terminates_sent;
    PostMessageW(client, WM_DDE_TERMINATE, reinterpret_cast<WPARAM>(window), 0);
  }

  std::wstring service_;
  Answer answer_;
  Manner manner_;
  HANDLE ready_ = nullptr;
  HANDLE release_ = nullptr;
  HANDLE thread_ = nullptr;
  DWORD thread_id_ = 0;
};

// Names of this process alone, so that no real peer is disturbed.
std::wstring Service() {
  return L"quillvane-test-" + std::to_wstring(GetCurrentProcessId());
}
std::string LinkTopic() {
  return "quillvane-test-" + std::to_string(GetCurrentProcessId()) + "|COMMAND";
}

// Dispatches this thread's messages for a while, as the modal loop of a
// message box does while it is open.
void DispatchMessagesFor(DWORD ms) {
  ULONGLONG end = GetTickCount64() + ms;
  for (ULONGLONG now; (now = GetTickCount64()) < end;) {
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(end - now),
                                QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
}

TEST(PeerLink, PokesTheTextAsCfTextOnTheEmptyItem) {
  FakeServer server(Service(), FakeServer::kAck);
  const std::string report = "//Mp3.Msg file;C:\\a b;c.mp3;128;44100;250";
  {
    PeerLink link;
    link.SetTopic(LinkTopic());
    std::string err;
    ASSERT_TRUE(link.SetManualMode(&err)) << err;
    EXPECT_TRUE(link.Poke(report, &err)) << err;
  }
  server.Stop();
  EXPECT_EQ(server.pokes, 1);
  EXPECT_EQ(server.text, report);
  EXPECT_EQ(server.format, CF_TEXT);
  EXPECT_EQ(server.item, 0u);
  EXPECT_TRUE(server.release);
  EXPECT_EQ(server.terminates_received, 1);
}

TEST(PeerLink, APokeThePeerDoesNotTakeFailsWithItsCause) {
  const struct {
    FakeServer::Answer answer;
    std::string cause;
  } cases[] = {
      {FakeServer::kRefuse, "the peer refused the poke"},
      {FakeServer::kBusy, "the peer was busy and refused the poke"},
      {FakeServer::kTerminate,
       "the peer ended the conversation without taking the poke"},
      {FakeServer::kSilence,
       "the peer did not answer the poke within 5 seconds"},
  };
  for (const auto& c : cases) {
    FakeServer server(Service(), c.answer);
    PeerLink link;
    link.SetTopic(LinkTopic());
    std::string err;
    ASSERT_TRUE(link.SetManualMode(&err)) << err;
    EXPECT_FALSE(link.Poke("//Mp3.Msg", &err));
    EXPECT_EQ(err, c.cause);
    EXPECT_EQ(server.pokes, 1) << c.cause;
  }
}

TEST(PeerLink, WithoutAServerTheLinkDoesNotOpen) {
  PeerLink link;
  link.SetTopic(LinkTopic());
  std::string err;
  EXPECT_FALSE(link.SetManualMode(&err));
  EXPECT_EQ(err, "no DDE server answers to this service and topic");
  EXPECT_FALSE(link.Poke("//Mp3.Msg", &err));
}

TEST(PeerLink, OnlyTheFirstOfTwoServersGetsThePoke) {
  FakeServer first(Service(), FakeServer::kAck);
  FakeServer second(Service(), FakeServer::kAck);
  {
    PeerLink link;
    link.SetTopic(LinkTopic());
    std::string err;
    ASSERT_TRUE(link.SetManualMode(&err)) << err;
    EXPECT_TRUE(link.Poke("//Mp3.Msg", &err)) << err;
  }
  first.Stop();
  second.Stop();
  EXPECT_EQ(first.pokes + second.pokes, 1);
  EXPECT_EQ(first.terminates_received, 1);
  EXPECT_EQ(second.terminates_received, 1);
}

TEST(PeerLink, AServerThatAnswersEveryTerminateHearsOneAndNoMore) {
  // The client's one terminate is its answer to the server's, or its own
  // at the end; either way the server's answers to it go unanswered, while
  // the link lives on (an error box open) and after it is gone.
  const struct {
    FakeServer::Answer answer;
    bool poked;
  } cases[] = {
      {FakeServer::kTerminate, false},
      {FakeServer::kAck, true},
      {FakeServer::kRefuse, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    FakeServer server(Service(), c.answer, FakeServer::kHostile);
    {
      PeerLink link;
      link.SetTopic(LinkTopic());
      std::string err;
      ASSERT_TRUE(link.SetManualMode(&err)) << err;
      EXPECT_EQ(link.Poke("//Mp3.Msg", &err), c.poked) << err;
      DispatchMessagesFor(1000);
    }
    DispatchMessagesFor(500);
    server.Stop();
    EXPECT_EQ(server.pokes, 1);
    EXPECT_EQ(server.terminates_received, 1);
    EXPECT_LE(server.terminates_sent, 2);
  }
}

TEST(PeerLink, ServersThatHangInTheInvitationShareOneBound) {
  // Three servers hang; a fourth, last in the order of the windows, answers
  // at once or is not there. Each hung window would otherwise cost the
  // whole bound of its own.
  for (bool answering : {true, false}) {
    SCOPED_TRACE(answering);
    std::vector<std::unique_ptr<FakeServer>> servers;
    if (answering)
      servers.push_back(
          std::make_unique<FakeServer>(Service(), FakeServer::kAck));
    for (int i = 0; i < 3; ++i) {
      servers.push_back(std::make_unique<FakeServer>(
          Service(), FakeServer::kAck, FakeServer::kHanging));
    }
    ULONGLONG start = GetTickCount64();
    {
      PeerLink link;
      link.SetTopic(LinkTopic());
      std::string err;
      EXPECT_EQ(link.SetManualMode(&err), answering) << err;
      if (answering) {
        EXPECT_TRUE(link.Poke("//Mp3.Msg", &err)) << err;
      } else {
        // The count takes in any other window that is slow to answer.
        EXPECT_EQ(err.rfind("no DDE server answered within 5 seconds; ", 0), 0u)
            << err;
      }
    }
    EXPECT_LT(GetTickCount64() - start, 8000u);
    for (auto& server : servers) server->Stop();
    EXPECT_EQ(servers[0]->pokes, answering ? 1 : 0);
  }
}

}  // namespace
