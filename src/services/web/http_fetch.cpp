// The browser's fetch behind http.h (web build only). Each request is one emscripten fetch;
// its callbacks only mark the transfer finished, and Poll() completes the requests, so a
// request ends inside the frame loop exactly as with the desktop client.
#ifdef __EMSCRIPTEN__
#include "services/web/http_fetch.h"

#include <emscripten/fetch.h>

#include <cstring>
#include <map>
#include <sstream>

namespace platform {

namespace {

// Checked in Complete, once the whole body has arrived, so it limits what is handed on and not
// what is downloaded.
constexpr uint64_t kMaxBody = 64u * 1024u * 1024u;

// Lives on the heap and must not move while its fetch is open: the fetch holds its address in
// userData and, for a POST, a pointer into postBody.
struct Transfer {
  HttpRequestPtr request;
  std::shared_ptr<RequestHistory::Entry> history;
  emscripten_fetch_t* fetch = nullptr;
  std::string postBody;
  double startedAt = 0;
  bool finished = false;  // set by the fetch callbacks, taken up by Poll
  bool succeeded = false;
};

class FetchHttp final : public Http {
 public:
  ~FetchHttp() override {
    for (auto& [id, transfer] : transfers_) {
      // Closing first cuts the link from the fetch to the transfer, which is destroyed with the
      // map after this loop.
      Close(*transfer);
      transfer->request->handle = nullptr;
      transfer->request->MarkReleased();
    }
  }

  void Release(const HttpRequestPtr& request) override {
    if (!request) return;
    // Held outside the loop because erasing the transfer drops its own reference, while the
    // history is told only after the request is marked released. A request that is no longer in
    // the map is still marked.
    std::shared_ptr<RequestHistory::Entry> entry;
    for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
      if (it->second->request != request) continue;
      entry = it->second->history;
      Close(*it->second);
      transfers_.erase(it);
      break;
    }
    request->handle = nullptr;
    request->MarkReleased();
    if (entry) entry->Ended(*request);
  }

  void Poll() override {
    for (auto it = transfers_.begin(); it != transfers_.end();) {
      Transfer& t = *it->second;
      if (!t.finished) {
        ++it;
        continue;
      }
      // Complete copies the body out of the fetch's memory, so it must run before Close frees that
      // memory.
      Complete(t);
      t.history->Ended(*t.request);
      Close(t);
      it = transfers_.erase(it);
    }
    // Timeouts come after the finished transfers, so an answer that arrived before this Poll is
    // delivered even when its time has run out.
    if (clock_) EndTimedOut(clock_());
  }

  void SetClock(std::function<double()> seconds) override { clock_ = std::move(seconds); }
  int InFlight() const override { return static_cast<int>(transfers_.size()); }

  std::vector<HttpRequestPtr> History() const override { return history_.List(); }

 private:
  static void OnDone(emscripten_fetch_t* fetch, bool ok) {
    auto* t = static_cast<Transfer*>(fetch->userData);
    if (!t) return;  // released: the transfer is gone, only the fetch is left to free
    t->finished = true;
    t->succeeded = ok;
  }

  void Start(const HttpRequestPtr& request) override {
    // Added before the address check, so refused requests are listed in the history too.
    std::shared_ptr<RequestHistory::Entry> entry = history_.Add(request);
    if (request->url.rfind("http://", 0) != 0 && request->url.rfind("https://", 0) != 0) {
      request->Finish(0, {}, "only http and https addresses are fetched", true);
      return;
    }
    auto transfer = std::make_unique<Transfer>();
    transfer->request = request;
    transfer->history = entry;
    transfer->startedAt = clock_ ? clock_() : 0;

    emscripten_fetch_attr_t attr;
    emscripten_fetch_attr_init(&attr);
    attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
    attr.userData = transfer.get();
    attr.onsuccess = [](emscripten_fetch_t* f) { OnDone(f, true); };
    attr.onerror = [](emscripten_fetch_t* f) { OnDone(f, false); };
    // The browser keeps the time only when no clock is set; otherwise EndTimedOut does it in Poll.
    if (request->timeoutSeconds > 0 && !clock_) {
      const double ms = request->timeoutSeconds * 1000.0;
      // Rounds up below one millisecond: 0.0005 s is 0.5 ms, which would be cut to 0, and that
      // means no limit.
      attr.timeoutMSecs = ms < 1.0 ? 1 : static_cast<unsigned long>(ms);
    }
    // Name and value alternate up to the closing null. Static, so the array is still there while
    // the fetch runs.
    static const char* const kFormHeaders[] = {"Content-Type", "application/x-www-form-urlencoded", nullptr};
    if (request->method == HttpRequest::Method::Post) {
      std::strcpy(attr.requestMethod, "POST");
      // Encoded into the transfer, not a local, because requestData only points at the bytes and
      // they must outlast this method.
      transfer->postBody = request->form.Encode();
      attr.requestHeaders = kFormHeaders;
      attr.requestData = transfer->postBody.data();
      attr.requestDataSize = transfer->postBody.size();
    } else {
      std::strcpy(attr.requestMethod, "GET");
    }
    transfer->fetch = emscripten_fetch(&attr, request->url.c_str());
    if (!transfer->fetch) {
      request->Finish(0, {}, "could not start the transfer", true);
      return;
    }
    // Ids only grow and the map is ordered by them, so Poll goes through the transfers in the
    // order they started.
    const int id = nextId_++;
    request->handle = transfer->fetch;
    transfers_.emplace(id, std::move(transfer));
  }

  // Frees the fetch; one still running is aborted, and its late callbacks find no transfer.
  static void Close(Transfer& t) {
    if (!t.fetch) return;
    t.fetch->userData = nullptr;
    emscripten_fetch_close(t.fetch);
    // Makes a second Close do nothing.
    t.fetch = nullptr;
  }

  void EndTimedOut(double now) {
    for (auto it = transfers_.begin(); it != transfers_.end();) {
      HttpRequest& request = *it->second->request;
      // A timeout of zero or less means no limit. With a start at 10 and a timeout of 5, the
      // request ends at the first Poll whose clock reads 15 or more.
      if (request.timeoutSeconds <= 0 || now - it->second->startedAt < request.timeoutSeconds) {
        ++it;
        continue;
      }
      // Closed before Finish, so the aborted fetch can no longer mark this transfer finished.
      Close(*it->second);
      request.handle = nullptr;
      std::ostringstream error;
      error << "no answer within " << request.timeoutSeconds << " s";
      request.Finish(0, {}, error.str(), true);
      it->second->history->Ended(request);
      it = transfers_.erase(it);
    }
  }

  static void Complete(Transfer& t) {
    HttpRequest& request = *t.request;
    request.handle = nullptr;
    emscripten_fetch_t* f = t.fetch;
    const long status = f ? f->status : 0;
    // The browser reports a request that got no answer (refused, blocked, offline) with
    // status 0; an answer with an error status still arrives through onerror.
    if (status == 0) {
      // statusText is an array inside the fetch, so its first character tells whether there is any
      // text.
      std::string text = f && f->statusText[0] ? f->statusText : "no answer";
      request.Finish(0, {}, text, true);
    } else if (f->numBytes > kMaxBody) {
      request.Finish(status, {}, "response too large", true);
    } else {
      std::vector<uint8_t> body(f->data, f->data + f->numBytes);
      // Every status other than 0 ends here when the body fits, 404 and 500 included, with an
      // empty error text. Callers must look at the status to tell them from a success.
      request.Finish(status, std::move(body), "", false);
    }
  }

  std::function<double()> clock_;
  std::map<int, std::unique_ptr<Transfer>> transfers_;
  int nextId_ = 1;
  RequestHistory history_;
};

}  // namespace

std::unique_ptr<Http> MakeFetchHttp() { return std::make_unique<FetchHttp>(); }

}  // namespace platform
#endif  // __EMSCRIPTEN__
