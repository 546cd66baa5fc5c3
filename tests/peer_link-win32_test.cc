#include <windows.h>

#include <dde.h>
#include <gtest/gtest.h>

#include "run/peer_link.h"

namespace {

// A DDE server written against the message protocol, on a thread of its
// own, that answers a poke in the way a test asks for and notes what it got.
class FakeServer {
 public:
  enum Answer { kAck, kRefuse, kBusy, kSilence, kTerminate };

  FakeServer(const std::wstring& service, Answer answer)
      : service_(service), answer_(answer) {
    ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, &FakeServer::Main, this, 0, &thread_id_);
    WaitForSingleObject(ready_, 10000);
  }

  // Ends the thread; what it noted may be read from then on.
  void Stop() {
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    WaitForSingleObject(thread_, 10000);
    CloseHandle(thread_);
    CloseHandle(ready_);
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
  bool terminated_by_client = false;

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
          if (self->answer_ == kTerminate) {
            self->sent_terminate_ = true;
            PostMessageW(client, WM_DDE_TERMINATE, self_param, 0);
          }
        } else {
          if (status == 0x8000 && self->release) GlobalFree(memory);
          PostMessageW(client, WM_DDE_ACK, self_param,
                       ReuseDDElParam(lparam, WM_DDE_POKE, WM_DDE_ACK, status,
                                      self->item));
        }
        return 0;
      }
      case WM_DDE_TERMINATE:
        self->terminated_by_client = true;
        if (!self->sent_terminate_)
          PostMessageW(client, WM_DDE_TERMINATE, self_param, 0);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  std::wstring service_;
  Answer answer_;
  bool sent_terminate_ = false;
  HANDLE ready_ = nullptr;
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
  EXPECT_TRUE(server.terminated_by_client);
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
  EXPECT_TRUE(first.terminated_by_client);
  EXPECT_TRUE(second.terminated_by_client);
}

}  // namespace
