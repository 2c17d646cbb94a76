// Route handlers of tavrin-devserver. Faults (delay, failing status) are applied before
// routing so that they cover every path, known or not.
#include "dev_server.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <tuple>

#include <sys/socket.h>

#include "content.h"
#include "same_origin.h"
#include "studio.h"

namespace devserver {

namespace {

const char* kStartPath = "/Tavrin/plomvex/startsession.php";
const char* kUpdatePath = "/Tavrin/plomvex/updatesession.php";
const char* kNotJson = "<html>not json</html>";
const char* kNotNumber = "not-a-number";
const char* kNotPicture = "<html>not a picture</html>";

// The game's posts are a few hundred bytes; these bounds leave room for long levels and
// keep one client from filling the database. (Bodies are bounded by route before they are
// read: kMaxBody for the game's posts, more for the editor's saves and uploads.)
constexpr size_t kMaxUserId = 128;
constexpr size_t kMaxNumberField = 32;
constexpr size_t kMaxTimingFound = 4 * 1024;

bool IsUtf8(const std::string& text) {
  size_t i = 0, n = text.size();
  while (i < n) {
    unsigned char c = text[i];
    size_t extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
    if (extra == 9 || i + extra >= n) return false;
    unsigned long code = extra == 0 ? c : c & (0x3f >> extra);
    for (size_t k = 1; k <= extra; ++k) {
      unsigned char next = text[i + k];
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3f);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not text.
    static const unsigned long kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (code < kLeast[extra] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
    i += extra + 1;
  }
  return true;
}

// A form value fit to store: UTF-8 text without NUL bytes, within `limit` bytes. The
// reason it is not, or nothing.
std::optional<std::string> FieldProblem(const char* name, const std::optional<std::string>& value, size_t limit) {
  if (!value) return std::nullopt;
  if (value->size() > limit) return std::string(name) + " is longer than " + std::to_string(limit) + " bytes";
  if (value->find('\0') != std::string::npos || !IsUtf8(*value)) return std::string(name) + " is not UTF-8 text";
  return std::nullopt;
}

// A form field from a URL-encoded body (or query), or from a multipart body.
std::optional<std::string> FormValue(const httplib::Request& req, const char* name) {
  if (req.has_param(name)) return req.get_param_value(name);
  if (req.has_file(name)) return req.get_file_value(name).content;
  return std::nullopt;
}

void Answer(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text, "text/plain");
}

// A store failure as the client sees it: the database away (or the spool full) is 503 with
// a time to come back, anything else 500.
void AnswerFailure(httplib::Response& res, const std::string& error, const std::string& text) {
  if (IsUnavailable(error)) {
    // The database going away and coming back is logged once by the store, not per request.
    Answer(res, 503, text + " now: the database is unavailable; try again later\n");
    res.set_header("Retry-After", "5");
  } else {
    std::fprintf(stderr, "tavrin-devserver: %s\n", error.c_str());
    Answer(res, 500, text + "\n");
  }
}

// A path as it may safely appear in one log line: control bytes escaped, length bounded.
std::string LoggablePath(const std::string& path) {
  std::string out;
  for (unsigned char c : path) {
    if (out.size() > 300) return out + "...";
    if (c < 0x20 || c == 0x7f || c == '\\') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else {
      out += char(c);
    }
  }
  return out;
}

std::string SwitchesJson(const FaultSwitches& switches) {
  nlohmann::ordered_json json = {
      {"delay_ms", switches.delayMs}, {"fail_status", switches.failStatus}, {"bad_body", switches.badBody ? 1 : 0}};
  return json.dump();
}

}  // namespace

nlohmann::ordered_json DefaultGeo() {
  return {
      {"status", "success"}, {"country", "France"}, {"countryCode", "FR"}, {"city", "Paris"}, {"query", "127.0.0.1"}};
}

DevServer::DevServer(std::filesystem::path contentRoot, nlohmann::ordered_json geo, SessionStore& store,
                     FaultSwitches switches, Catalogue catalogue)
    : contentRoot_(std::move(contentRoot)),
      geoBody_(geo.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)),
      store_(store),
      catalogue_(std::move(catalogue)),
      studio_(contentRoot_, catalogue_),
      switches_(switches) {}

FaultSwitches DevServer::Switches() {
  std::lock_guard lock(mutex_);
  return switches_;
}

bool DevServer::Delay(int ms) {
  std::unique_lock lock(mutex_);
  return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

void DevServer::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
}

bool DevServer::UsesDatabase(const std::string& path) {
  return path == kStartPath || path == kUpdatePath || path == "/sessions" || path == "/dashboard";
}

void DevServer::Install(httplib::Server& server, bool control, bool studio) {
  using httplib::Request;
  using httplib::Response;
  using Handled = httplib::Server::HandlerResponse;

  // Address reuse lets a restart take its port back at once; port sharing is left off so
  // that a second server on a port in use fails instead of splitting the traffic.
  server.set_socket_options([this](socket_t sock) {
    int on = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    listenSocket_ = sock;
  });
  server.set_tcp_nodelay(true);  // a small answer must not wait for a delayed acknowledgement
  // The largest body any route takes; each route's own bound is checked before routing.
  server.set_payload_max_length(kMaxUpload);
  // An idle kept-alive connection is closed after a second (it waits at the gate, holding no
  // worker; see gated_server.h).
  server.set_keep_alive_timeout(1);

  // The control route itself is never delayed or failed, or it could not switch faults off;
  // the session listing is never failed, so a test can always read what was recorded; the
  // editor is the studio's own tool, not the game's, so the switches leave it alone.
  server.set_pre_routing_handler([this](const Request& req, Response& res) {
    // A body longer than its route takes is refused before it is read. One without a stated
    // length could only be bounded by reading it, so it is refused where the bound is small.
    const size_t limit = BodyLimitFor(req.path);
    if (req.has_header("Content-Length")) {
      std::optional<long long> length = ParseDecimal(req.get_header_value("Content-Length"));
      if (length && *length > 0 && static_cast<unsigned long long>(*length) > limit) {
        Answer(res, 413, "the body is larger than " + std::to_string(limit) + " bytes\n");
        res.set_header("Connection", "close");
        return Handled::Handled;
      }
    } else if (req.has_header("Transfer-Encoding") && limit < kMaxUpload) {
      Answer(res, 411, "a body needs a Content-Length here\n");
      res.set_header("Connection", "close");
      return Handled::Handled;
    }
    // The switches, the session listing and the dashboard are the studio's, like the editor:
    // another site's page, or one reaching the server through a rebound name, may neither
    // change the switches nor read what was recorded.
    if (req.path == "/control" || req.path == "/sessions" || req.path == "/dashboard" || req.path == "/login") {
      const ForeignRequest foreign = CheckSameOrigin(req);
      if (foreign != ForeignRequest::None) {
        Answer(res, 403,
               "refused: " + req.path +
                   (foreign == ForeignRequest::Host ? " answers only on the server's loopback address\n"
                                                    : " answers only the server's own pages\n"));
        res.set_header("Connection", "close");  // the body, if any, was not read
        return Handled::Handled;
      }
    }
    // The studio's pages need its token (the editor's routes check the origin themselves).
    if (StudioLogin::Guards(req.path)) {
      const StudioLogin::Verdict verdict = login_.Check(req);
      if (verdict != StudioLogin::Verdict::Allowed) {
        login_.Refuse(req, res, verdict);
        res.set_header("Connection", "close");
        return Handled::Handled;
      }
    }
    if (req.path == "/control" || req.path == "/login" || req.path.rfind("/studio", 0) == 0) return Handled::Unhandled;
    FaultSwitches switches = Switches();
    if (switches.delayMs > 0 && !Delay(switches.delayMs)) {
      Answer(res, 503, "server stopping\n");
      res.set_header("Connection", "close");
      return Handled::Handled;
    }
    if (switches.failStatus == 0 || req.path == "/sessions") {
      // A bare POST with no body length (curl -X POST) would be refused before routing.
      if (req.path == "/json" && req.method == "POST" && !req.has_header("Content-Length") &&
          !req.has_header("Transfer-Encoding")) {
        Geo(res);
        return Handled::Handled;
      }
      return Handled::Unhandled;
    }
    Answer(res, switches.failStatus, "failing on purpose with status " + std::to_string(switches.failStatus) + "\n");
    // The request body was not read; closing keeps it from being taken for the next request.
    res.set_header("Connection", "close");
    return Handled::Handled;
  });

  // Errors that no handler explained (an unknown path) still get a short text body.
  server.set_error_handler(httplib::Server::HandlerWithResponse([](const Request&, Response& res) {
    if (!res.body.empty()) return Handled::Unhandled;
    Answer(res, res.status, res.status == 404 ? "not found\n" : "error\n");
    return Handled::Handled;
  }));

  server.set_logger([](const Request& req, const Response& res) {
    std::fprintf(stderr, "%s %s %d\n", req.method.c_str(), LoggablePath(req.path).c_str(), res.status);
  });

  server.Get("/json", [this](const Request&, Response& res) { Geo(res); });
  server.Post("/json", [this](const Request&, Response& res) { Geo(res); });
  server.Get("/Tavrins/Level/(.*)", [this](const Request& req, Response& res) { Picture(req, res); });
  server.Post(kStartPath, [this](const Request& req, Response& res) { StartSession(req, res); });
  server.Post(kUpdatePath, [this](const Request& req, Response& res) { UpdateSession(req, res); });
  server.Get("/sessions", [this](const Request& req, Response& res) { Sessions(req, res); });
  server.Get("/dashboard", [this](const Request& req, Response& res) { Dashboard(req, res); });
  login_.Install(server);
  if (studio) studio_.Install(server);
  if (control) {
    server.Get("/control", [this](const Request&, Response& res) { GetControl(res); });
    server.Post("/control", [this](const Request& req, Response& res) { SetControl(req, res); });
  }
}

void DevServer::WidenAcceptQueue() {
  // cpp-httplib listens with a queue of 5: more clients connecting at once lose their first
  // packet and wait a second for its retry. Listening again on the bound socket lengthens it.
  if (listenSocket_ >= 0) listen(listenSocket_, SOMAXCONN);
}

void DevServer::Geo(httplib::Response& res) {
  if (Switches().badBody)
    res.set_content(kNotJson, "text/html");
  else
    res.set_content(geoBody_, "application/json");
}

void DevServer::Picture(const httplib::Request& req, httplib::Response& res) {
  const std::string name = req.matches[1];
  std::optional<std::filesystem::path> file = ResolveContentFile(contentRoot_, name);
  std::ifstream in;
  if (file) in.open(*file, std::ios::binary);
  if (!file || !in) {
    Answer(res, 404, "not found\n");
    return;
  }
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) {
    Answer(res, 500, "cannot read picture\n");
    return;
  }
  res.set_content(Switches().badBody ? std::string(kNotPicture) : bytes, ContentTypeFor(name));
}

void DevServer::StartSession(const httplib::Request& req, httplib::Response& res) {
  std::optional<std::string> levelText = FormValue(req, "levelId");
  std::optional<long long> levelId = levelText ? ParseDecimal(*levelText) : std::nullopt;
  if (!levelId) {
    Answer(res, 400, "levelId must be a decimal integer\n");
    return;
  }
  std::optional<std::string> userId = FormValue(req, "userId");
  if (auto problem = FieldProblem("userId", userId, kMaxUserId)) {
    Answer(res, 400, *problem + "\n");
    return;
  }
  std::string error;
  std::optional<long long> id =
      spool_ ? spool_->StartSession(userId, *levelId, error) : store_.StartSession(userId, *levelId, error);
  if (!id) {
    AnswerFailure(res, error, "cannot store the session");
    return;
  }
  Answer(res, 200, Switches().badBody ? std::string(kNotNumber) : std::to_string(*id));
}

void DevServer::UpdateSession(const httplib::Request& req, httplib::Response& res) {
  SessionUpdate update{FormValue(req, "sessionId"), FormValue(req, "hints"), FormValue(req, "finished"),
                       FormValue(req, "time"), FormValue(req, "timingfound")};
  for (auto [name, value, limit] : {std::tuple{"sessionId", &update.sessionId, kMaxNumberField},
                                    {"hints", &update.hints, kMaxNumberField},
                                    {"finished", &update.finished, kMaxNumberField},
                                    {"time", &update.time, kMaxNumberField},
                                    {"timingfound", &update.timingfound, kMaxTimingFound}}) {
    if (auto problem = FieldProblem(name, *value, limit)) {
      Answer(res, 400, *problem + "\n");
      return;
    }
  }
  std::string error;
  if (!(spool_ ? spool_->AddUpdate(update, error) : store_.AddUpdate(update, error))) {
    AnswerFailure(res, error, "cannot store the update");
    return;
  }
  Answer(res, 200, "OK");
}

void DevServer::Sessions(const httplib::Request& req, httplib::Response& res) {
  auto dump = [](const nlohmann::ordered_json& session) {
    // Form values are whatever the client sent; invalid UTF-8 is replaced, not fatal.
    return session.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  };
  if (req.has_param("limit") || req.has_param("after")) {
    // One page, a session a line; the cursor of the next page in a header, none at the end.
    std::optional<long long> limit = req.has_param("limit") ? ParseDecimal(req.get_param_value("limit"))
                                                            : std::optional<long long>(kSessionPage);
    std::optional<SessionCursor> after = SessionCursor::Parse(req.get_param_value("after"));
    if (!limit || *limit < 1 || *limit > kMaxSessionPage || !after) {
      Answer(res, 400,
             "limit is a number of sessions from 1 to " + std::to_string(kMaxSessionPage) +
                 ", after a cursor from X-Next-Cursor\n");
      return;
    }
    std::string error;
    std::optional<SessionPage> page = store_.ListSessions(*after, int(*limit), error);
    if (!page) {
      AnswerFailure(res, error, "cannot read the sessions");
      return;
    }
    std::string body;
    for (const auto& session : page->sessions) body += dump(session) + "\n";
    if (page->next) res.set_header("X-Next-Cursor", page->next->Text());
    res.set_content(body, "application/x-ndjson");
    return;
  }
  // The whole listing as one JSON array, read and sent a page at a time so that it is never
  // held in memory. The first page is read before the answer starts, so a database that
  // cannot be read is still answered 500.
  std::string error;
  auto first = std::make_shared<std::optional<SessionPage>>(store_.ListSessions(SessionCursor{}, kSessionPage, error));
  if (!*first) {
    AnswerFailure(res, error, "cannot read the sessions");
    return;
  }
  auto state = std::make_shared<std::pair<bool, std::optional<SessionCursor>>>(true, std::nullopt);
  res.set_chunked_content_provider("application/json", [this, first, state, dump](size_t, httplib::DataSink& sink) {
    auto& [opening, cursor] = *state;
    std::optional<SessionPage> page;
    if (opening) {
      page = std::move(*first);
    } else if (cursor) {
      std::string error;
      page = store_.ListSessions(*cursor, kSessionPage, error);
      if (!page) {
        // The status is sent; a cut-off array tells the reader the listing is not whole.
        std::fprintf(stderr, "tavrin-devserver: %s\n", error.c_str());
        return false;
      }
    }
    std::string chunk;
    for (const auto& session : page ? page->sessions : std::vector<nlohmann::ordered_json>{}) {
      chunk += opening ? "[\n" : ",\n";
      opening = false;
      chunk += dump(session);
    }
    if (opening && page) {
      chunk += "[";
      opening = false;
    }
    cursor = page ? page->next : std::nullopt;
    if (!cursor) {
      chunk += "\n]\n";
      sink.write(chunk.data(), chunk.size());
      sink.done();
      return true;
    }
    return sink.write(chunk.data(), chunk.size());
  });
}

void DevServer::Dashboard(const httplib::Request& req, httplib::Response& res) {
  std::string problem;
  std::optional<DashboardRequest> request = ParseDashboardRequest(req.params, problem);
  if (!request) {
    Answer(res, 400, problem + "\n");
    return;
  }
  std::string error;
  std::shared_ptr<const std::string> page = dashboards_.Page(catalogue_, store_, *request, error);
  if (!page) {
    AnswerFailure(res, error, "cannot read the sessions");
    return;
  }
  // Written from the cached page itself.
  res.set_content_provider(page->size(), "text/html; charset=utf-8",
                           [page](size_t offset, size_t length, httplib::DataSink& sink) {
                             return sink.write(page->data() + offset, length);
                           });
}

void DevServer::SetControl(const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(mutex_);
  // All fields are checked before any takes effect, so a bad post changes nothing.
  FaultSwitches next = switches_;
  for (const auto& [name, value] : req.params) {
    if (auto error = SetFaultSwitch(next, name, value)) {
      Answer(res, 400, *error + "\n");
      return;
    }
  }
  for (const auto& [name, file] : req.files) {
    if (auto error = SetFaultSwitch(next, name, file.content)) {
      Answer(res, 400, *error + "\n");
      return;
    }
  }
  switches_ = next;
  res.set_content(SwitchesJson(switches_), "application/json");
}

void DevServer::GetControl(httplib::Response& res) { res.set_content(SwitchesJson(Switches()), "application/json"); }

}  // namespace devserver
