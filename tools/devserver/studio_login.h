// The login in front of the studio's pages (the level editor, the dashboard, the session
// listing and the fault switches): a token that the studio sets (there is none built in),
// shown either as a bearer token by tools or once in a login form, which gives the browser a
// cookie the page's scripts cannot read and other sites cannot send.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <httplib.h>

#include "login_throttle.h"

namespace devserver {

// The shortest token taken: a guessable one would make the login a formality.
inline constexpr size_t kMinStudioToken = 12;

// The environment variable that holds the token when no --studio-token-file is given.
inline constexpr const char* kStudioTokenVariable = "TAVRIN_STUDIO_TOKEN";

// The token from `file` (its first line), else from the environment; empty when neither
// gives one. `error` is set when the file cannot be read or the token is too short.
std::optional<std::string> ReadStudioToken(const std::string& file, std::string& error);

class StudioLogin {
 public:
  // `token` empty: no token is set, and every studio page is refused. X-Forwarded-For names
  // the client only on requests from one of `trustedProxies` (canonical addresses).
  explicit StudioLogin(std::string token, std::vector<std::string> trustedProxies = {});

  // Whether the paths of the studio's pages need this login.
  static bool Guards(const std::string& path);

  // Whether `req` shows the token (Authorization: Bearer, or the login's cookie), compared in
  // constant time. A wrong bearer token counts against the client's address like a wrong
  // login; an address locked out is not let in by a bearer token (a cookie still lets it in:
  // it can only have come from a login).
  enum class Verdict { Allowed, Refused, LockedOut };
  Verdict Check(const httplib::Request& req) const;

  // The answer to a request not let in: 403 when no token is set, 429 with Retry-After for an
  // address locked out, else 401 with the login form (for the pages a browser opens) or a
  // short text.
  void Refuse(const httplib::Request& req, httplib::Response& res, Verdict verdict) const;

  // GET /login (the form) and POST /login (token, next).
  void Install(httplib::Server& server);

 private:
  void LogIn(const httplib::Request& req, httplib::Response& res) const;
  std::string Client(const httplib::Request& req) const;
  // Counts a wrong token from `client`, and says so once when it locks the address out.
  void Wrong(const std::string& client) const;

  std::string tokenDigest_;  // SHA-256 of the token; empty when none is set
  std::string cookie_;       // the cookie's value: derived from the token, never the token
  std::vector<std::string> trustedProxies_;
  std::shared_ptr<LoginThrottle> throttle_ = std::make_shared<LoginThrottle>();
};

}  // namespace devserver
