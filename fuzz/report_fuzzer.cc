// SPDX-License-Identifier: MIT
// Arbitrary tag texts, figures and paths through the building of the
// report, as the run sequence does it. Whatever goes in, what would travel
// to the peer must be one line of valid UTF-8 that D-Bus accepts, in the
// right one of the two forms, with its ";" separators intact. sd-bus itself
// judges too: the line must go into a real Poke message.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bus/bus_names.h"
#include "bus/link_names.h"
#include "bus/sd_bus_owners.h"
#include "fuzz/utf8_reference.h"
#include "report/charset.h"
#include "report/report.h"
#include "report/text_field.h"

namespace {

// The code points of `s`, or -1 when it is not well-formed UTF-8 or holds a
// noncharacter, which sd-bus refuses in a string.
long CountCodePoints(std::string_view s, bool* has_control) {
  std::vector<uint32_t> code_points;
  *has_control = false;
  if (!DecodeReference(s, &code_points)) return -1;
  for (uint32_t c : code_points) {
    if (IsReferenceNoncharacter(c)) return -1;
    if (BreaksReferenceLine(c)) *has_control = true;
  }
  return static_cast<long>(code_points.size());
}

bool IsClean(std::string_view s) {
  bool control;
  return CountCodePoints(s, &control) >= 0 && !control;
}

void Require(bool ok) {
  if (!ok) std::abort();
}

// A bus on one end of a socket pair that nobody serves: enough for sd-bus
// to make messages, which it will not do on a bus never started.
sd_bus* IdleBus() {
  static sd_bus* bus = [] {
    int fds[2];
    sd_bus* b = nullptr;
    Require(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
    Require(sd_bus_new(&b) >= 0 && sd_bus_set_fd(b, fds[0], fds[0]) >= 0 &&
            sd_bus_start(b) >= 0);
    return b;
  }();
  return bus;
}

// Whether sd-bus takes `text` as the data of a Poke.
bool BusTakes(const std::string& text) {
  BusAddress address;
  Require(BusAddressForTopic(kLinkTopic, &address));
  MessageOwner call;
  Require(sd_bus_message_new_method_call(
              IdleBus(), OutPtr(call), address.name.c_str(),
              address.path.c_str(), kTopicInterface, kPokeMethod) >= 0);
  return sd_bus_message_append(call.get(), "ss", "", text.c_str()) >= 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::string tag_texts[2];
  for (std::string& text : tag_texts) text = in.ConsumeRandomLengthString(64);
  std::string figures[3];
  for (std::string& text : figures) text = in.ConsumeRandomLengthString(16);
  std::string argument = in.ConsumeRemainingBytesAsString();

  // The fields as the run fills them: tag texts converted, every text cut
  // at its first NUL by the field.
  TextField fields[5];
  for (int i = 0; i < 2; ++i) {
    std::string converted = TagTextToFieldText(tag_texts[i]);
    bool control;
    // One character for each byte of the single-byte tag text.
    Require(CountCodePoints(converted, &control) ==
            static_cast<long>(tag_texts[i].size()));
    fields[i].SetText(converted);
  }
  for (int i = 0; i < 3; ++i) fields[2 + i].SetText(figures[i]);

  std::string report = MakeReportText(argument, fields);
  std::string sent = ReportForPeer(report);

  Require(IsClean(sent));
  Require(BusTakes(sent));
  bool tag_form = !fields[0].Text().empty() && !fields[1].Text().empty();
  Require(sent.rfind(tag_form ? "//Mp3.Msg id3;" : "//Mp3.Msg file;", 0) == 0);
  Require(std::count(sent.begin(), sent.end(), ';') ==
          std::count(report.begin(), report.end(), ';'));
  // A report that is already fit to travel goes out unchanged.
  Require(!IsClean(report) || sent == report);
  Require(ReportForPeer(sent) == sent);
  return 0;
}
