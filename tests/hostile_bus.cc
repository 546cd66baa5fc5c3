// SPDX-License-Identifier: MIT
// A bus that lets a client connect and then leaves it waiting. It listens on
// the socket path given and takes one client after another until it is
// killed:
//   hostile-bus --no-sign-in PATH   never answers the sign-in;
//   hostile-bus --no-hello PATH     signs the client in, but never answers
//                                   Hello or anything after it;
//   hostile-bus --hello-only PATH   answers Hello too, and nothing after it.
// "ready" on standard output says that it listens.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

enum class Mode { kNoSignIn, kNoHello, kHelloOnly };

// The answer to Hello, the client's first message (serial 1), naming it
// ":1.1". Little-endian; the header's fields are the reply serial and the
// body's signature, padded to 8 bytes before the body.
// clang-format off
constexpr unsigned char kHelloReply[] = {
    'l', 2, 0, 1,                       // method return, version 1
    9, 0, 0, 0,                         // body length
    1, 0, 0, 0,                         // serial
    15, 0, 0, 0,                        // header fields' length
    5, 1, 'u', 0, 1, 0, 0, 0,           // REPLY_SERIAL 1
    8, 1, 'g', 0, 1, 's', 0, 0,         // SIGNATURE "s", then padding
    4, 0, 0, 0, ':', '1', '.', '1', 0,  // body: the unique name
};
// clang-format on

// Reads the client's sign-in lines and, unless kNoSignIn, answers them as
// dbus-daemon would, until BEGIN; with kHelloOnly answers the first message
// after it; then reads whatever comes, unanswered, until the client leaves.
void Serve(int client, Mode mode) {
  const bool sign_in = mode != Mode::kNoSignIn;
  bool hello_due = mode == Mode::kHelloOnly;
  std::string lines;
  bool begun = false;
  char buf[4096];
  for (;;) {
    ssize_t got = read(client, buf, sizeof buf);
    if (got <= 0) return;
    if (!sign_in) continue;
    if (begun) {
      // Hello came after BEGIN, in a read of its own.
      if (hello_due) {
        hello_due = false;
        if (write(client, kHelloReply, sizeof kHelloReply) < 0) return;
      }
      continue;
    }
    lines.append(buf, static_cast<size_t>(got));
    for (size_t end; !begun && (end = lines.find("\r\n")) != std::string::npos;
         lines.erase(0, end + 2)) {
      std::string_view line(lines.data(), end);
      if (!line.empty() && line[0] == '\0') line.remove_prefix(1);
      // EXTERNAL without an identity asks for it with DATA; an empty DATA
      // takes the one the socket shows.
      std::string_view answer;
      if (line == "AUTH EXTERNAL")
        answer = "DATA\r\n";
      else if (line.substr(0, 5) == "AUTH " || line.substr(0, 4) == "DATA")
        answer = "OK 0123456789abcdef0123456789abcdef\r\n";
      else if (line == "NEGOTIATE_UNIX_FD")
        answer = "AGREE_UNIX_FD\r\n";
      else if (line == "BEGIN")
        begun = true;
      else
        answer = "ERROR\r\n";
      if (!answer.empty() && write(client, answer.data(), answer.size()) < 0)
        return;
    }
    // Hello came in the same read as BEGIN.
    if (begun && hello_due && !lines.empty()) {
      hello_due = false;
      if (write(client, kHelloReply, sizeof kHelloReply) < 0) return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view arg = argc == 3 ? argv[1] : "";
  Mode mode;
  if (arg == "--no-sign-in")
    mode = Mode::kNoSignIn;
  else if (arg == "--no-hello")
    mode = Mode::kNoHello;
  else if (arg == "--hello-only")
    mode = Mode::kHelloOnly;
  else
    return 2;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (std::strlen(argv[2]) >= sizeof addr.sun_path) return 2;
  std::strcpy(addr.sun_path, argv[2]);

  int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (server < 0 ||
      bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(server, 8) != 0) {
    std::perror("hostile-bus");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    int client = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    Serve(client, mode);
    close(client);
  }
}
