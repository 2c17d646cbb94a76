// The request state that every HTTP adapter (libcurl on the desktop, the browser's fetch on
// the web) fills in.
#include "services/http.h"

namespace platform {

// Creates requests, records how they end and keeps a bounded history of them. PostForm and Get
// fill in a request before passing it to the virtual Start, so the adapter sees complete settings.
// The request then stays pending until Finish or MarkReleased sets its outcome, which Outcome
// turns into text.
HttpRequestPtr Http::PostForm(const std::string& url, const Form& form, double timeoutSeconds) {
  auto request = std::make_shared<HttpRequest>();
  request->method = HttpRequest::Method::Post;
  request->url = url;
  request->form = form;
  request->timeoutSeconds = timeoutSeconds;
  Start(request);
  return request;
}

HttpRequestPtr Http::Get(const std::string& url, double timeoutSeconds) {
  auto request = std::make_shared<HttpRequest>();
  request->url = url;
  request->timeoutSeconds = timeoutSeconds;
  Start(request);
  return request;
}

std::string HttpRequest::Outcome() const {
  if (!done_) return "pending";
  // Tested before networkError_, which MarkReleased also sets; otherwise a released request would
  // read "network: released".
  if (released_) return "released";
  if (networkError_) return "network: " + error_;
  if (httpError_) return "http " + std::to_string(status_);
  return "ok";
}

// The transfer handle is left out too, so the copy's handle stays null.
std::shared_ptr<HttpRequest> HttpRequest::WithoutBody() const {
  auto copy = std::make_shared<HttpRequest>();
  copy->method = method;
  copy->url = url;
  copy->form = form;
  copy->timeoutSeconds = timeoutSeconds;
  copy->done_ = done_;
  copy->networkError_ = networkError_;
  copy->httpError_ = httpError_;
  copy->released_ = released_;
  copy->status_ = status_;
  copy->error_ = error_;
  return copy;
}

void HttpRequest::Finish(long status, std::vector<uint8_t> body, std::string error, bool networkError) {
  done_ = true;
  status_ = status;
  bytes_ = std::move(body);
  networkError_ = networkError;
  // A network error rules out an HTTP error whatever the status; without one, 404 sets the flag
  // and 399 does not.
  httpError_ = !networkError && status >= 400;
  error_ = std::move(error);
  // Callers log error() on any failure, so an error status always carries a text.
  if (httpError_ && error_.empty()) error_ = "HTTP status " + std::to_string(status);
}

void HttpRequest::MarkReleased() {
  if (done_) return;  // a finished request keeps its outcome; releasing it is only clean-up
  done_ = true;
  released_ = true;
  networkError_ = true;
  httpError_ = false;
  error_ = "released";
  bytes_.clear();
}

std::shared_ptr<RequestHistory::Entry> RequestHistory::Add(const HttpRequestPtr& request) {
  // At 400 entries the oldest 100 go at once, leaving 300 before the new one.
  if (entries_.size() >= kLimit) entries_.erase(entries_.begin(), entries_.begin() + kLimit / 4);
  // Until Ended replaces it, `kept` owns the full request, so `live` cannot expire before then.
  entries_.push_back(std::make_shared<Entry>(Entry{request, request}));
  return entries_.back();
}

std::vector<HttpRequestPtr> RequestHistory::List() const {
  std::vector<HttpRequestPtr> out;
  out.reserve(entries_.size());
  for (auto& e : entries_) {
    HttpRequestPtr live = e->live.lock();
    out.push_back(live ? live : e->kept);
  }
  return out;
}

}  // namespace platform
