// SPDX-License-Identifier: MIT
// --http's address, and which Host headers name it. The server listens on
// loopback alone, and a loopback server is still reachable from any web
// page the user opens: the page's script asks through a name of its own
// that resolves to 127.0.0.1 (DNS rebinding). The Host header is what tells
// such a request apart.
#ifndef QUILLVANE_PEER_HTTP_ADDRESS_H_
#define QUILLVANE_PEER_HTTP_ADDRESS_H_

#include <cstdint>
#include <string>
#include <string_view>

struct HttpAddress {
  // The address listened on, as a Host header names it: "127.0.0.1" or
  // "[::1]". "localhost" listens on 127.0.0.1.
  std::string host;
  bool ipv6 = false;
  // 0: a free port, which the peer logs once it listens.
  uint16_t port = 0;
};

// Reads "127.0.0.1:PORT", "[::1]:PORT" or "localhost:PORT" into *address;
// false with *err for anything else, another address above all.
bool ParseHttpAddress(std::string_view text, HttpAddress* address,
                      std::string* err);

// Whether a request's Host header names the address served or localhost,
// with `port`, the port listened on; without a port only when it is 80.
// Names are compared without regard to case, as DNS does.
bool IsServedHost(std::string_view host_header, const HttpAddress& address,
                  uint16_t port);

#endif  // QUILLVANE_PEER_HTTP_ADDRESS_H_
