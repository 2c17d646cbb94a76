// The HTTP client behind http.h: one libcurl multi handle moved along by Poll() each frame,
// one easy handle per request. Poll never waits; finished transfers complete their requests.
#include <curl/curl.h>

#include <cstring>
#include <map>
#include <mutex>
#include <sstream>

#include "services/desktop/http_curl.h"

namespace platform {

namespace {

// The largest body accepted, 64 MiB. Curl holds it against the length a server declares, WriteBody
// against the bytes that arrive, since a declared length may be missing.
constexpr size_t kMaxBody = 64u * 1024u * 1024u;

// libcurl's global set-up must come before its other calls; the flag keeps it to one run however
// many clients are made.
void GlobalInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One transfer in flight: the request it fills and what curl needs to outlive the transfer.
struct Transfer {
  HttpRequestPtr request;
  std::shared_ptr<RequestHistory::Entry> history;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  // Curl reads the post body from here without copying it, so the string must stay unchanged until
  // the transfer is over.
  std::string postBody;
  double startedAt = 0;  // on the client's clock, when it has one
  std::vector<uint8_t> body;
  bool tooLarge = false;
  char errorText[CURL_ERROR_SIZE] = {};

  // The easy handle goes before the header list it points to. It must already be out of the multi
  // handle when the transfer is destroyed.
  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
  }
};

// Returning a count other than n makes curl stop, and tooLarge lets Complete tell this stop from
// other write errors. A body of exactly kMaxBody still passes.
size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (transfer->body.size() + n > kMaxBody) {
    transfer->tooLarge = true;
    return 0;  // curl ends the transfer with a write error
  }
  transfer->body.insert(transfer->body.end(), data, data + n);
  return n;
}

class CurlHttp final : public Http {
 public:
  CurlHttp() {
    GlobalInitOnce();
    multi_ = curl_multi_init();
  }

  // Requests still in flight are marked released, not finished. Their handles leave the multi
  // handle first, then the transfers free them, and the multi handle goes last.
  ~CurlHttp() override {
    for (auto& [easy, transfer] : transfers_) {
      curl_multi_remove_handle(multi_, easy);
      transfer->request->handle = nullptr;
      transfer->request->MarkReleased();
    }
    transfers_.clear();
    if (multi_) curl_multi_cleanup(multi_);
  }

  void Release(const HttpRequestPtr& request) override {
    if (!request) return;
    auto it = transfers_.find(static_cast<CURL*>(request->handle));
    std::shared_ptr<RequestHistory::Entry> entry;
    // The request is compared as well as the handle: curl may hand out a freed address again, and
    // a stale handle must not end another request's transfer.
    if (it != transfers_.end() && it->second->request == request) {
      curl_multi_remove_handle(multi_, it->first);
      entry = it->second->history;
      transfers_.erase(it);
    }
    request->handle = nullptr;
    request->MarkReleased();
    if (entry) entry->Ended(*request);
  }

  void Poll() override {
    if (transfers_.empty()) return;
    int running = 0;
    curl_multi_perform(multi_, &running);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      auto it = transfers_.find(msg->easy_handle);
      if (it == transfers_.end()) continue;
      std::unique_ptr<Transfer> transfer = std::move(it->second);
      transfers_.erase(it);
      curl_multi_remove_handle(multi_, transfer->easy);
      Complete(*transfer, msg->data.result);
      transfer->history->Ended(*transfer->request);
    }
    // Comes after the finished transfers are taken out, so an answer completed in this same poll
    // counts even when its time is up.
    if (clock_) EndTimedOut(clock_());
  }

  void SetClock(std::function<double()> seconds) override { clock_ = std::move(seconds); }

  int InFlight() const override { return static_cast<int>(transfers_.size()); }

  std::vector<HttpRequestPtr> History() const override { return history_.List(); }

 private:
  void Start(const HttpRequestPtr& request) override {
    std::shared_ptr<RequestHistory::Entry> entry = history_.Add(request);
    auto transfer = std::make_unique<Transfer>();
    transfer->request = request;
    transfer->history = entry;
    transfer->easy = curl_easy_init();
    if (!multi_ || !transfer->easy) {
      request->Finish(0, {}, "could not start the transfer", true);
      return;
    }
    CURL* easy = transfer->easy;
    curl_easy_setopt(easy, CURLOPT_URL, request->url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Redirects are not followed: a 302 reaches the request as its answer.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Tavrin");
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorText);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteBody);
    // This raw pointer stays good when the unique_ptr moves into transfers_ below, because the
    // Transfer itself stays where it is.
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBody));
    transfer->startedAt = clock_ ? clock_() : 0;
    // With a clock, EndTimedOut keeps the limit; without one, curl does. Curl takes 0 as no limit,
    // so 0.0004 s, which would be cut to 0 ms, is raised to 1 ms.
    if (request->timeoutSeconds > 0 && !clock_) {
      const double ms = request->timeoutSeconds * 1000.0;
      curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, ms < 1.0 ? 1L : static_cast<long>(ms));
    }
    if (request->method == HttpRequest::Method::Post) {
      transfer->postBody = request->form.Encode();
      transfer->headers = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
      // An empty Expect removes the header curl may add to larger posts, which would hold back the
      // body while it waits for "100 Continue".
      transfer->headers = curl_slist_append(transfer->headers, "Expect:");
      curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer->postBody.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer->postBody.c_str());
    } else {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
      request->Finish(0, {}, "could not start the transfer", true);
      return;
    }
    request->handle = easy;
    transfers_.emplace(easy, std::move(transfer));
  }

  // Ends the transfers that have run longer than their time-out on the clock.
  void EndTimedOut(double now) {
    for (auto it = transfers_.begin(); it != transfers_.end();) {
      HttpRequest& request = *it->second->request;
      // A limit of zero or less means none. A transfer started at 10 with a limit of 5 goes on at
      // 14.9 and ends at 15.
      if (request.timeoutSeconds <= 0 || now - it->second->startedAt < request.timeoutSeconds) {
        ++it;
        continue;
      }
      curl_multi_remove_handle(multi_, it->first);
      request.handle = nullptr;
      std::ostringstream error;
      error << "no answer within " << request.timeoutSeconds << " s";
      request.Finish(0, {}, error.str(), true);
      it->second->history->Ended(request);
      it = transfers_.erase(it);
    }
  }

  // An HTTP error status is no failure here: a 404 received in full has the result CURLE_OK and
  // finishes with its status and body. The failure flag is for transfers that broke off or grew
  // too large.
  static void Complete(Transfer& transfer, CURLcode result) {
    HttpRequest& request = *transfer.request;
    request.handle = nullptr;
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    if (transfer.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
      request.Finish(status, {}, "response too large", true);
    } else if (result != CURLE_OK) {
      std::string error = transfer.errorText[0] ? transfer.errorText : curl_easy_strerror(result);
      while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
      request.Finish(status, {}, std::move(error), true);
    } else {
      request.Finish(status, std::move(transfer.body), "", false);
    }
  }

  CURLM* multi_ = nullptr;
  std::function<double()> clock_;
  std::map<CURL*, std::unique_ptr<Transfer>> transfers_;
  RequestHistory history_;
};

}  // namespace

std::unique_ptr<Http> MakeCurlHttp() { return std::make_unique<CurlHttp>(); }

}  // namespace platform
