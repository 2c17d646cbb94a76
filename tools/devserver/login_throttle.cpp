// The count of wrong studio tokens per address, and the client's address behind a proxy.
#include "login_throttle.h"

#include <arpa/inet.h>

#include <algorithm>

namespace devserver {

void LoginThrottle::Expire(Clock::time_point now) {
  // The list is in the order the minutes began, so the passed ones are at its front.
  while (!order_.empty()) {
    auto it = entries_.find(order_.front());
    if (it != entries_.end() && now < it->second.since + kWindow) return;
    if (it != entries_.end()) entries_.erase(it);
    order_.pop_front();
  }
}

long long LoginThrottle::LockedFor(const std::string& address, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  Expire(now);
  auto it = entries_.find(address);
  if (it == entries_.end() || it->second.wrong < kMaxWrongTokens) return 0;
  const auto left = it->second.since + kWindow - now;
  const long long seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
  return std::max(1LL, seconds);
}

bool LoginThrottle::Wrong(const std::string& address, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  Expire(now);
  auto it = entries_.find(address);
  if (it == entries_.end()) {
    if (maxAddresses_ == 0) return false;
    if (entries_.size() >= maxAddresses_) {
      entries_.erase(order_.front());
      order_.pop_front();
    }
    order_.push_back(address);
    entries_.emplace(address, Entry{now, 1, std::prev(order_.end())});
    return kMaxWrongTokens == 1;
  }
  return ++it->second.wrong == kMaxWrongTokens;
}

size_t LoginThrottle::Size() {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::string CanonicalAddress(const std::string& text) {
  unsigned char bytes[16];
  char out[INET6_ADDRSTRLEN] = "";
  if (inet_pton(AF_INET, text.c_str(), bytes) == 1) return inet_ntop(AF_INET, bytes, out, sizeof out) ? out : "";
  if (inet_pton(AF_INET6, text.c_str(), bytes) == 1) return inet_ntop(AF_INET6, bytes, out, sizeof out) ? out : "";
  return "";
}

std::string ClientAddress(const std::string& peer, const std::string& forwardedFor,
                          const std::vector<std::string>& trustedProxies) {
  auto trusted = [&](const std::string& address) {
    return std::find(trustedProxies.begin(), trustedProxies.end(), address) != trustedProxies.end();
  };
  std::string client = CanonicalAddress(peer);
  if (client.empty()) client = peer;
  // Read from the right: each hop appends the address it saw, so the entries left of the last
  // untrusted one may be anything the client wrote.
  size_t end = forwardedFor.size();
  while (trusted(client) && end > 0) {
    const size_t comma = forwardedFor.rfind(',', end - 1);
    const size_t begin = comma == std::string::npos ? 0 : comma + 1;
    std::string entry = forwardedFor.substr(begin, end - begin);
    entry.erase(0, entry.find_first_not_of(" \t"));
    entry.erase(entry.find_last_not_of(" \t") + 1);
    const std::string address = CanonicalAddress(entry);
    if (address.empty()) break;
    client = address;
    if (comma == std::string::npos) break;
    end = comma;
  }
  return client;
}

}  // namespace devserver
