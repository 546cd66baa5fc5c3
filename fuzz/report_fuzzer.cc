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

#include "run/bus_names.h"
#include "run/charset.h"
#include "run/link_names.h"
#include "run/report.h"
#include "run/sd_bus_owners.h"
#include "run/text_field.h"

namespace {

// The code points of `s`, or -1 when it is not well-formed UTF-8 or holds a
// noncharacter, which sd-bus refuses in a string; written from RFC 3629's
// table and D-Bus's rule on strings, apart from the code under test.
long CountCodePoints(std::string_view s, bool* has_control) {
  long count = 0;
  *has_control = false;
  for (size_t i = 0; i < s.size(); ++count) {
    auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    uint32_t c;
    size_t len;
    if (b(i) <= 0x7F) {
      c = b(i), len = 1;
    } else if (b(i) >= 0xC2 && b(i) <= 0xDF) {
      c = b(i) & 0x1F, len = 2;
    } else if (b(i) >= 0xE0 && b(i) <= 0xEF) {
      c = b(i) & 0x0F, len = 3;
    } else if (b(i) >= 0xF0 && b(i) <= 0xF4) {
      c = b(i) & 0x07, len = 4;
    } else {
      return -1;
    }
    if (s.size() - i < len) return -1;
    for (size_t k = 1; k < len; ++k) {
      if ((b(i + k) & 0xC0) != 0x80) return -1;
      c = (c << 6) | (b(i + k) & 0x3F);
    }
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ||
        (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE)
      return -1;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029)
      *has_control = true;
    i += len;
  }
  return count;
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
