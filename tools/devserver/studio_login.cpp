// The studio's login: the token compared through its SHA-256 digest in constant time, the
// browser's cookie an HMAC of a fixed text under the token (so every copy of the server with
// the same token takes it, and the cookie never holds the token itself).
#include "studio_login.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "dashboard.h"

namespace devserver {

namespace {

// Requests for the studio's pages are judged here by a cookie or a Bearer token, and a login form
// trades the token for that cookie. The constructor derives the token's digest and the cookie
// value once, and the request handlers only read them; an empty digest means that no token is set,
// and Check then refuses each request. Check returns a verdict, Refuse turns it into a response,
// and the form's post goes through LogIn. Wrong tokens from the form and from Bearer headers count
// against one throttle, keyed by client address.
const char* kCookie = "tavrin_studio";

std::string Sha256(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

// High half of the byte first: 0x2f gives "2f". Reading each byte as unsigned keeps values above
// 127 from becoming negative indexes.
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// A length mismatch returns early, so callers pass SHA-256 digests: both sides are then 32 bytes
// and the time tells nothing about the secret.
bool SameBytes(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The value of cookie `name` in a Cookie header, or nothing.
std::optional<std::string> CookieValue(const std::string& header, const std::string& name) {
  // For "a=1; tavrin_studio=ff" the first pass reads "a=1" and moves to 4; the second strips the
  // space and matches. The first cookie of that name wins.
  size_t at = 0;
  while (at < header.size()) {
    size_t end = header.find(';', at);
    if (end == std::string::npos) end = header.size();
    std::string pair = header.substr(at, end - at);
    const size_t start = pair.find_first_not_of(' ');
    if (start != std::string::npos) pair.erase(0, start);
    // The "=" belongs to the match, so a cookie whose name merely starts with `name` is passed
    // over.
    if (pair.rfind(name + "=", 0) == 0) return pair.substr(name.size() + 1);
    at = end + 1;
  }
  return std::nullopt;
}

// Where a login may send the browser on: one of the studio's own pages, nothing else (so the
// form cannot be made to send it to another site).
std::string NextPage(const std::string& next) {
  // The whole string must match, so "/studio?x=1" or an empty value falls back to "/studio".
  for (const char* page : {"/studio", "/dashboard", "/sessions", "/control"})
    if (next == page) return next;
  return "/studio";
}

// `next` may come straight from the query string, so it passes through NextPage here as well as in
// LogIn.
std::string LoginPage(const std::string& next, bool wrong) {
  return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<title>Tavrin studio: log in</title>"
         "<style>body{font-family:sans-serif;max-width:24em;margin:3em auto;padding:0 1em}"
         "input{font-size:1.1em;width:100%;box-sizing:border-box;margin:.4em 0}"
         ".wrong{color:#b00}</style></head><body>"
         "<h1>Tavrin studio</h1>" +
         std::string(wrong ? "<p class=\"wrong\" id=\"wrong\">That is not the studio's token.</p>" : "") +
         "<form method=\"post\" action=\"/login\">"
         "<label for=\"token\">Studio token</label>"
         "<input id=\"token\" name=\"token\" type=\"password\" autocomplete=\"current-password\" autofocus>"
         "<input type=\"hidden\" name=\"next\" value=\"" +
         EscapeHtml(NextPage(next)) + "\"><input type=\"submit\" id=\"login\" value=\"Log in\"></form></body></html>";
}

}  // namespace

// Nothing returned means failure, with `error` set; an empty string means that no token is
// configured. A named file takes precedence over the environment variable, and only its first line
// is read.
std::optional<std::string> ReadStudioToken(const std::string& file, std::string& error) {
  std::string token;
  if (!file.empty()) {
    std::ifstream in(file, std::ios::binary);
    // getline also fails on a file with no content, so an empty file is an error.
    if (!in || !std::getline(in, token)) {
      error = "cannot read the studio token file " + file;
      return std::nullopt;
    }
  } else if (const char* value = std::getenv(kStudioTokenVariable)) {
    token = value;
  }
  while (!token.empty() && (token.back() == '\r' || token.back() == ' ' || token.back() == '\t')) token.pop_back();
  // An empty token skips the length check because it stands for "not set".
  if (!token.empty() && token.size() < kMinStudioToken) {
    error = "the studio token must be at least " + std::to_string(kMinStudioToken) + " characters";
    return std::nullopt;
  }
  return token;
}

StudioLogin::StudioLogin(std::string token, std::vector<std::string> trustedProxies)
    : trustedProxies_(std::move(trustedProxies)) {
  // Leaves the digest and the cookie empty, the state that Check, Refuse and LogIn test for.
  if (token.empty()) return;
  tokenDigest_ = Sha256(token);
  static const char kPurpose[] = "tavrin studio login cookie";
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // The size less one leaves out the text's closing zero byte. Changing the text or the token
  // makes cookies already handed out stop matching.
  HMAC(EVP_sha256(), token.data(), int(token.size()), reinterpret_cast<const unsigned char*>(kPurpose),
       sizeof kPurpose - 1, mac, &length);
  cookie_ = Hex(std::string(reinterpret_cast<char*>(mac), length));
}

// The slash in the prefix matters: "/studio/x" is guarded, "/studiox" is not.
bool StudioLogin::Guards(const std::string& path) {
  return path == "/control" || path == "/sessions" || path == "/dashboard" || path == "/studio" ||
         path.rfind("/studio/", 0) == 0;
}

std::string StudioLogin::Client(const httplib::Request& req) const {
  // Several X-Forwarded-For lines are one list, in their order.
  std::string forwardedFor;
  // Without trusted proxies the header is ignored, since a client can write anything into it.
  if (!trustedProxies_.empty())
    for (size_t i = 0; i < req.get_header_value_count("X-Forwarded-For"); ++i)
      forwardedFor += (i ? ", " : "") + req.get_header_value("X-Forwarded-For", i);
  return ClientAddress(req.remote_addr, forwardedFor, trustedProxies_);
}

void StudioLogin::Wrong(const std::string& client) const {
  if (throttle_->Wrong(client, LoginThrottle::Clock::now()))
    std::fprintf(stderr, "tavrin-devserver: studio logins from %s are refused for %lld s after %d wrong tokens\n",
                 client.c_str(), static_cast<long long>(LoginThrottle::kWindow.count()),
                 LoginThrottle::kMaxWrongTokens);
}

StudioLogin::Verdict StudioLogin::Check(const httplib::Request& req) const {
  if (tokenDigest_.empty()) return Verdict::Refused;
  std::optional<std::string> cookie = CookieValue(req.get_header_value("Cookie"), kCookie);
  // The cookie is tried before the throttle, so a logged-in browser keeps working while its
  // address is locked out. A wrong cookie is not counted and falls through to the Bearer token.
  if (cookie && SameBytes(Sha256(*cookie), Sha256(cookie_))) return Verdict::Allowed;
  const std::string authorization = req.get_header_value("Authorization");
  if (authorization.rfind("Bearer ", 0) != 0) return Verdict::Refused;
  const std::string client = Client(req);
  // Must precede the comparison, so that a locked-out client learns nothing even from the right
  // token.
  if (throttle_->LockedFor(client, LoginThrottle::Clock::now()) > 0) return Verdict::LockedOut;
  // 7 is the length of "Bearer " with its space.
  if (SameBytes(Sha256(authorization.substr(7)), tokenDigest_)) return Verdict::Allowed;
  Wrong(client);
  return Verdict::Refused;
}

void StudioLogin::Refuse(const httplib::Request& req, httplib::Response& res, Verdict verdict) const {
  if (tokenDigest_.empty()) {
    res.status = 403;
    res.set_content(std::string("refused: the studio's pages are off, as no studio token is set (") +
                        kStudioTokenVariable + " or --studio-token-file)\n",
                    "text/plain");
    return;
  }
  if (verdict == Verdict::LockedOut) {
    // The lock is measured again after Check and may have run out since, so the wait is at least 1
    // second.
    const long long seconds = std::max(1LL, throttle_->LockedFor(Client(req), LoginThrottle::Clock::now()));
    res.status = 429;
    res.set_header("Retry-After", std::to_string(seconds));
    res.set_content(
        "refused: too many wrong studio tokens from this address; try again in " + std::to_string(seconds) + " s\n",
        "text/plain");
    return;
  }
  res.status = 401;
  res.set_header("WWW-Authenticate", "Bearer realm=\"Tavrin studio\"");
  // These two pages get the login form, which leads back to them; other paths get plain text.
  if (req.method == "GET" && (req.path == "/studio" || req.path == "/dashboard"))
    res.set_content(LoginPage(req.path, false), "text/html; charset=utf-8");
  else
    res.set_content("refused: " + req.path + " needs the studio's token (log in at /login)\n", "text/plain");
}

// The post handler keeps `this`, so this object must outlive the server's use of it.
void StudioLogin::Install(httplib::Server& server) {
  server.Get("/login", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(LoginPage(req.get_param_value("next"), false), "text/html; charset=utf-8");
  });
  server.Post("/login", [this](const httplib::Request& req, httplib::Response& res) { LogIn(req, res); });
}

void StudioLogin::LogIn(const httplib::Request& req, httplib::Response& res) const {
  const std::string next = NextPage(req.get_param_value("next"));
  // Comes before the token is compared, as there is no digest to compare with.
  if (tokenDigest_.empty()) {
    Refuse(req, res, Verdict::Refused);
    return;
  }
  // An address locked out is refused before its token is looked at, right or wrong.
  const std::string client = Client(req);
  if (throttle_->LockedFor(client, LoginThrottle::Clock::now()) > 0) {
    Refuse(req, res, Verdict::LockedOut);
    return;
  }
  if (!SameBytes(Sha256(req.get_param_value("token")), tokenDigest_)) {
    std::fprintf(stderr, "tavrin-devserver: a studio login was refused (wrong token)\n");
    Wrong(client);
    res.status = 401;
    res.set_content(LoginPage(next, true), "text/html; charset=utf-8");
    return;
  }
  // HttpOnly: no script reads it; SameSite=Strict: no other site's page sends it.
  res.set_header("Set-Cookie", std::string(kCookie) + "=" + cookie_ + "; Path=/; HttpOnly; SameSite=Strict");
  // 303 makes the browser fetch the next page with GET, so reloading it does not post the token
  // again.
  res.status = 303;
  res.set_header("Location", next);
  res.set_content("logged in\n", "text/plain");
}

}  // namespace devserver
