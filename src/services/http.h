// HTTP client: URL-encoded form posts and downloads, driven by the frame loop (libcurl multi).
// HTTPS certificates are verified. A routine awaits a request with `co_await request`.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Form fields in the order they were added.
class Form {
 public:
  void AddField(const std::string& name, const std::string& value) { fields_.emplace_back(name, value); }
  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }
  // "name=value&..." with form-style escaping, in order.
  std::string Encode() const;

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

class HttpRequest {
 public:
  enum class Method { Get, Post };
  Method method = Method::Get;
  std::string url;
  Form form;                  // POST only
  double timeoutSeconds = 0;  // 0: no time-out of our own; measured as Http::SetClock says

  bool isDone() const { return done_; }
  bool networkError() const { return networkError_; }  // no answer: refused, DNS, TLS, time-out
  bool httpError() const { return httpError_; }        // answered with status >= 400
  long status() const { return status_; }
  const std::string& error() const { return error_; }  // empty on success
  std::string text() const { return std::string(bytes_.begin(), bytes_.end()); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  // "pending", "ok", "http <status>", "network: <error>", "released"
  std::string Outcome() const;

  // Filled by the client.
  void Finish(long status, std::vector<uint8_t> body, std::string error, bool networkError);
  void MarkReleased();
  bool released() const { return released_; }
  // The same request and outcome without the reply's bytes: what the history keeps once the
  // game has let go of a finished request, so that downloaded pictures are not held twice.
  std::shared_ptr<HttpRequest> WithoutBody() const;
  void* handle = nullptr;  // the adapter's own transfer

 private:
  bool done_ = false, networkError_ = false, httpError_ = false, released_ = false;
  long status_ = 0;
  std::string error_;
  std::vector<uint8_t> bytes_;
};

using HttpRequestPtr = std::shared_ptr<HttpRequest>;

// The requests an adapter made, for its History(): each request itself while anyone holds it,
// its bodiless copy (taken when it ends) once nobody does, so that downloaded pictures are not
// held twice; the oldest go once there are a few hundred.
class RequestHistory {
 public:
  struct Entry {
    std::weak_ptr<HttpRequest> live;
    HttpRequestPtr kept;
    // The request has ended: from now on only its record without the reply's bytes is kept.
    void Ended(const HttpRequest& request) { kept = request.WithoutBody(); }
  };
  std::shared_ptr<Entry> Add(const HttpRequestPtr& request);
  std::vector<HttpRequestPtr> List() const;

 private:
  static constexpr size_t kLimit = 400;
  std::vector<std::shared_ptr<Entry>> entries_;
};

class Http {
 public:
  virtual ~Http() = default;
  // A form posted or a page asked for, in flight when it is returned.
  HttpRequestPtr PostForm(const std::string& url, const Form& form, double timeoutSeconds = 0);
  HttpRequestPtr Get(const std::string& url, double timeoutSeconds = 0);
  // Aborts a transfer in flight; the request ends as a network error "released".
  virtual void Release(const HttpRequestPtr& request) = 0;
  // Moves transfers along and completes finished ones; called once per frame.
  virtual void Poll() = 0;
  virtual int InFlight() const = 0;
  // The clock request time-outs are measured on, in seconds: the game's frame clock, so that
  // a time-out is so many seconds of play. A request that outlives its time-out is ended at
  // the next Poll as a network error and its transfer freed. Without a clock, time-outs are
  // wall-clock time.
  virtual void SetClock(std::function<double()> seconds) = 0;
  // The requests made since start (the latest few hundred), for the driver: the request itself
  // while someone holds it, its bodiless copy once nobody does.
  virtual std::vector<HttpRequestPtr> History() const = 0;

 protected:
  // Sends a request that PostForm or Get made.
  virtual void Start(const HttpRequestPtr& request) = 0;
};

// Held by a routine that waits for `request`: releases it when the routine ends, so a routine
// stopped early (its object removed) does not leave the request in flight. Releasing a
// finished request keeps its outcome.
class ReleaseWhenDone {
 public:
  ReleaseWhenDone(Http& http, HttpRequestPtr request) : http_(http), request_(std::move(request)) {}
  ~ReleaseWhenDone() { http_.Release(request_); }
  ReleaseWhenDone(const ReleaseWhenDone&) = delete;
  ReleaseWhenDone& operator=(const ReleaseWhenDone&) = delete;

 private:
  Http& http_;
  HttpRequestPtr request_;
};

// The time-out of the tracking and geo requests: the setting "request_timeout" in seconds.
constexpr double kDefaultRequestTimeoutSeconds = 30;

}  // namespace platform
