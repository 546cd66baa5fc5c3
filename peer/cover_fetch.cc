// SPDX-License-Identifier: MIT
#include "peer/cover_fetch.h"

#include <curl/curl.h>

#include <memory>
#include <string>

#include "text/message_line.h"

namespace {

// Lets unique_ptr close the handle on each way out of FetchPicture.
struct CurlFree {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// What the two callbacks share. It lives on FetchPicture's stack and only borrows the sink and
// `wanted`; that is enough because libcurl calls back only within curl_easy_perform here.
struct Transfer {
  PictureSink* sink;
  const std::function<bool()>* wanted;
  bool refused = false;  // the sink took no more
};

// Any count other than n makes libcurl stop with a write error. That code alone would not tell
// that the sink chose to stop, hence `refused`.
size_t OnData(char* data, size_t size, size_t count, void* userdata) {
  auto* transfer = static_cast<Transfer*>(userdata);
  size_t n = size * count;
  if (transfer->sink->Take(std::string_view(data, n))) return n;
  transfer->refused = true;
  return 0;  // ends the transfer
}

// libcurl calls this also while no data comes, so a fetch no longer wanted ends during a slow
// connection too. A result other than 0 ends it with CURLE_ABORTED_BY_CALLBACK.
int OnProgress(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(userdata);
  return (*transfer->wanted)() ? 0 : 1;
}

bool StartsFolded(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool IsFetchedUrl(std::string_view url) {
  return StartsFolded(url, "http://") || StartsFolded(url, "https://");
}

bool StartFetching(std::string* err) {
  CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (code == CURLE_OK) return true;
  *err = std::string("cannot ready libcurl: ") + curl_easy_strerror(code);
  return false;
}

// Blocks until the transfer ends, for up to kFetchTimeLimitMs, so it belongs on a thread that may
// wait. On a false result the sink may already hold part of the answer, which the caller must
// drop.
bool FetchPicture(const std::string& url, PictureSink* sink,
                  const std::function<bool()>& wanted, std::string* why) {
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) {
    *why = "cannot ready a fetch";
    return false;
  }
  Transfer transfer{sink, &wanted};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  // A sixth redirect fails the fetch and is reported through curl_easy_strerror below.
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  // Signals are the peer's own; a thread of its own may take none.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, kFetchTimeLimitMs);
  // A server that says its answer is larger is refused before it sends it;
  // one that does not say is cut by the sink.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(kMaxPictureSize));
  // Without this the body of a 404 page would go to the sink as if it were the picture.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "quillvane-peer");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnData);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  // Progress calls are off by default; without this line OnProgress would not run and `wanted`
  // would go unasked.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  CURLcode code = curl_easy_perform(c);
  if (code == CURLE_OK) return true;
  // The order matters: an unwanted fetch and a refusing sink are told apart first, so that neither
  // is reported as a transport error with the URL.
  if (code == CURLE_ABORTED_BY_CALLBACK) {
    why->clear();
  } else if (transfer.refused) {
    why->clear();  // the sink says why
  } else if (code == CURLE_FILESIZE_EXCEEDED) {
    *why = "a picture larger than 16 MiB";
  } else if (long status = 0; code == CURLE_HTTP_RETURNED_ERROR &&
                              curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE,
                                                &status) == CURLE_OK) {
    *why = MessageLineText(url) + ": the server answered " +
           std::to_string(status);
  } else {
    *why = MessageLineText(url) + ": " + curl_easy_strerror(code);
  }
  return false;
}
