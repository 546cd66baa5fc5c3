// SPDX-License-Identifier: MIT
// --fetch-covers: a player's cover named by an http:// or https:// URL, as
// music services give them, fetched with libcurl. Only those two schemes,
// also where a server redirects: a URL that any program on the bus may
// send must not make the peer read a file:// or speak another protocol.
#ifndef QUILLVANE_PEER_COVER_FETCH_H_
#define QUILLVANE_PEER_COVER_FETCH_H_

#include <functional>
#include <string>
#include <string_view>

#include "analysis/picture_reader.h"

// The longest a fetch may take, from the first connection to the last
// byte.
inline constexpr long kFetchTimeLimitMs = 5000;

// Whether `url` is one that FetchPicture fetches.
bool IsFetchedUrl(std::string_view url);

// Readies libcurl; once, before any fetch, while no other thread runs one.
// False with *err when it cannot.
bool StartFetching(std::string* err);

// Copies the answer to `url` to `sink` in pieces: true when all of it went
// there, else false with *why (the server's error, too large, too slow,
// refused by the sink). It ends early, false with *why empty, once
// `wanted` says the picture is no longer wanted.
bool FetchPicture(const std::string& url, PictureSink* sink,
                  const std::function<bool()>& wanted, std::string* why);

#endif  // QUILLVANE_PEER_COVER_FETCH_H_
