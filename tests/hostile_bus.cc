// A bus that lets a client connect and then leaves it waiting. It listens on
// the socket path given and takes one client after another until it is
// killed:
//   hostile-bus --no-sign-in PATH   never answers the sign-in;
//   hostile-bus --no-hello PATH     signs the client in, but never answers
//                                   Hello or anything after it.
// "ready" on standard output says that it listens.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Reads the client's sign-in lines and, if `sign_in`, answers them as
// dbus-daemon would, until BEGIN; then reads whatever comes, unanswered,
// until the client leaves.
void Serve(int client, bool sign_in) {
  std::string lines;
  bool begun = false;
  char buf[4096];
  for (;;) {
    ssize_t got = read(client, buf, sizeof buf);
    if (got <= 0) return;
    if (!sign_in || begun) continue;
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
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view mode = argc == 3 ? argv[1] : "";
  if (mode != "--no-sign-in" && mode != "--no-hello") return 2;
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
    Serve(client, mode == "--no-hello");
    close(client);
  }
}
