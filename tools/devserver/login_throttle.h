// Wrong studio tokens counted per client address, so that the token cannot be guessed at the
// speed of the network: after a few wrong ones within a minute an address is refused until its
// minute has passed. The table of addresses is bounded: when it is full, the address whose
// minute began longest ago is forgotten first.
#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace devserver {

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kMaxWrongTokens = 5;
  static constexpr std::chrono::seconds kWindow{60};
  static constexpr size_t kMaxAddresses = 10000;

  explicit LoginThrottle(size_t maxAddresses = kMaxAddresses) : maxAddresses_(maxAddresses) {}

  // Whole seconds (1 and up) until `address` may show a token again; 0 when it may now.
  long long LockedFor(const std::string& address, Clock::time_point now);
  // Counts a wrong token from `address`; true when this one locked the address out.
  bool Wrong(const std::string& address, Clock::time_point now);
  // Addresses held.
  size_t Size();

 private:
  struct Entry {
    Clock::time_point since;  // the first wrong token of its minute
    int wrong = 0;
    std::list<std::string>::iterator order;
  };
  // Forgets the addresses whose minute has passed; under mutex_.
  void Expire(Clock::time_point now);

  const size_t maxAddresses_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  std::list<std::string> order_;  // oldest minute first
};

// The address a request comes from: its peer's, or, when the peer is one of `trustedProxies`,
// the last address of X-Forwarded-For that is not a trusted proxy (what the proxy nearest to
// the server saw). Addresses are in their canonical text form; an entry of the header that is
// not an address leaves the last trusted hop as the client.
std::string ClientAddress(const std::string& peer, const std::string& forwardedFor,
                          const std::vector<std::string>& trustedProxies);

// `text` as an IPv4 or IPv6 address in its canonical form, or "" when it is none.
std::string CanonicalAddress(const std::string& text);

}  // namespace devserver
