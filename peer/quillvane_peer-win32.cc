// SPDX-License-Identifier: MIT
// The peer's side of the link, for tests and for wiring Quillvane into a
// setup of one's own: a DDE server for the link topic that takes pokes on
// any item and prints each poked text on a line of its own.
#include <windows.h>

#include <ddeml.h>

#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bus/link_names.h"
#include "peer/command_line.h"
#include "peer/output.h"
#include "peer/report_hub.h"
#include "peer/run_sink.h"
#include "peer/status_file.h"
#include "report/charset.h"
#include "run/peer_link.h"
#include "text/wide_text-win32.h"

namespace {

// The management library's callback carries no context of its own.
struct Peer {
  DWORD instance = 0;
  HSZ service = nullptr;
  HSZ topic = nullptr;
  PeerOptions options;
  ReportHub* hub = nullptr;
} peer;

HDDEDATA CALLBACK OnDde(UINT type, UINT format, HCONV /*conv*/, HSZ hsz1,
                        HSZ hsz2, HDDEDATA data, ULONG_PTR /*data1*/,
                        ULONG_PTR /*data2*/) {
  switch (type) {
    case XTYP_CONNECT:  // hsz1 is the topic, hsz2 the service
      return reinterpret_cast<HDDEDATA>(
          static_cast<UINT_PTR>(DdeCmpStringHandles(hsz1, peer.topic) == 0 &&
                                DdeCmpStringHandles(hsz2, peer.service) == 0));
    case XTYP_POKE: {
      if (format != CF_TEXT)
        return reinterpret_cast<HDDEDATA>(DDE_FNOTPROCESSED);
      DWORD size = 0;
      const BYTE* bytes = DdeAccessData(data, &size);
      if (!bytes) return reinterpret_cast<HDDEDATA>(DDE_FNOTPROCESSED);
      // CF_TEXT ends at its NUL; the block may be longer than the text.
      const auto* text = reinterpret_cast<const char*>(bytes);
      std::string_view poked(text, strnlen(text, size));
      // CF_TEXT is in the ANSI code page, as quillvane.exe sends it and as
      // it reads a tag's text; the sinks read UTF-8.
      peer.hub->Take(poked, TagTextToFieldText(poked));
      DdeUnaccessData(data);
      if (peer.options.once) PostQuitMessage(0);
      return reinterpret_cast<HDDEDATA>(DDE_FACK);
    }
  }
  return nullptr;
}

}  // namespace

int main() {
  // The options as the user typed them, in UTF-8: main's own arguments
  // are in the ANSI code page, which may lack a template's characters.
  int argc = 0;
  wchar_t** wide_argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(Utf8FromWide(wide_argv[i]));
  LocalFree(wide_argv);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  if (int status = ReadPeerCommandLine(argc, argv.data(), PeerSystem::kWindows,
                                       &peer.options);
      status >= 0)
    return status;
  // A path here may end its folders with either slash.
  ReportHub hub(peer.options, "\\/");
  peer.hub = &hub;
  hub.AddSink(std::make_unique<StandardOutputSink>(peer.options.format_given));
  if (!peer.options.status_file.empty()) {
    auto sink = std::make_unique<StatusFileSink>(peer.options.status_file);
    std::string err;
    if (int status = sink->Start(peer.options.idle_text, &err); status != 0) {
      Log(err);
      return status;
    }
    hub.AddSink(std::move(sink));
  }
  if (!peer.options.run_program.empty())
    hub.AddSink(std::make_unique<RunSink>(peer.options.run_program));
  // DDE lets any number of servers register one name, and a client talks to
  // whichever answers first, so the name is taken only when no server
  // answers to it already: the same look a client takes, with its bound.
  {
    PeerLink other;
    other.SetTopic(kLinkTopic);
    std::string err;
    if (other.SetManualMode(&err)) {
      Log(std::string(kLinkTopic) + " is already served by another program");
      return 1;
    }
  }

  UINT r =
      DdeInitializeW(&peer.instance, OnDde,
                     APPCLASS_STANDARD | CBF_FAIL_ADVISES | CBF_FAIL_EXECUTES |
                         CBF_FAIL_REQUESTS | CBF_SKIP_ALLNOTIFICATIONS,
                     0);
  if (r != DMLERR_NO_ERROR) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%x", r);
    Log(std::string("cannot start DDE (error ") + code + ")");
    return 1;
  }
  LinkNames names;
  if (!SplitLinkTopic(kLinkTopic, &names)) return 1;
  peer.service = DdeCreateStringHandleW(
      peer.instance, WideFromUtf8(names.service).c_str(), CP_WINUNICODE);
  peer.topic = DdeCreateStringHandleW(
      peer.instance, WideFromUtf8(names.topic).c_str(), CP_WINUNICODE);
  if (!DdeNameService(peer.instance, peer.service, nullptr, DNS_REGISTER)) {
    Log("cannot register the service");
    return 1;
  }
  // Tells a script that started it that clients can connect now.
  Log("serving " + std::string(kLinkTopic));

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }

  DdeNameService(peer.instance, peer.service, nullptr, DNS_UNREGISTER);
  DdeFreeStringHandle(peer.instance, peer.service);
  DdeFreeStringHandle(peer.instance, peer.topic);
  DdeUninitialize(peer.instance);
  return peer.options.once ? OnceStatus() : 0;
}
