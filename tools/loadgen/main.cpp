// tavrin-loadgen: many simulated players posting session starts and updates to
// tavrin-devserver on 127.0.0.1, for each database given, one after the other in one run.
// Prints throughput, latency percentiles and failures; with --kill-halfway the server is
// killed with SIGKILL halfway through and started again, and every session and update it
// acknowledged is looked for in the database afterwards. --outage stops the PostgreSQL server
// for some seconds in the middle of the run (a cluster of scripts/pg-cluster.sh) and --slow
// holds connections that send a byte a second all along.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <libpq-fe.h>
#include <nlohmann/json.hpp>

// Runs a timed load against a child server and then checks that nothing it acknowledged is gone.
// main parses the options, settles the studio token in the environment and calls RunOne for one
// database after another. RunOne starts a Server, lets player threads post while dashboard and
// slow clients run beside them, and reads the sessions back over HTTP. The threads share the
// server's atomic port, through which players and slow clients find a restarted server, and a few
// atomic counters and flags; their results are merged under one mutex. The token must be set
// before the first start, because the child gets it through environ.
extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const char* kUsage =
    "usage: tavrin-loadgen --server PATH --db DB [--db DB]... [--players N] [--levels N]\n"
    "                      [--threads N] [--max-seconds S] [--kill-halfway] [--work DIR]\n"
    "                      [--dashboards N] [--catalogue DIR] [--keep]\n"
    "                      [--server-arg ARG]... [--outage SECONDS --pg-dir DIR] [--slow N]\n"
    "  DB is sqlite (a fresh file in the work folder) or a postgresql:// address (its tables\n"
    "  are emptied first). Every run is bounded: players x levels x 2 posts, at most S seconds.\n"
    "  --dashboards N: N more clients load /dashboard over and over while the players post.\n"
    "  --keep: the database is used as it is (DB may then be a SQLite file's path), and only\n"
    "  the sessions of this run are read back.\n"
    "  --outage stops the PostgreSQL cluster in DIR (scripts/pg-cluster.sh) a third of the way\n"
    "  through and starts it again SECONDS later; the server is given a spool. --slow N holds N\n"
    "  connections that send a byte a second. The studio token is TAVRIN_STUDIO_TOKEN's, or\n"
    "  one made up for the run.\n";

// The defaults give 200 x 5 x 2 = 2000 posts per database. main checks the ranges of the numbers
// as it parses them.
struct Options {
  std::string server;
  std::vector<std::string> dbs;
  int players = 200;
  int levels = 5;
  int threads = 16;
  double maxSeconds = 60;
  bool killHalfway = false;
  // Left empty, main makes a temporary folder and removes it at the end; a folder given by the
  // user is kept.
  std::string work;
  int dashboards = 0;
  std::string catalogue;  // passed to the server
  bool keep = false;
  std::vector<std::string> serverArgs;
  int outageSeconds = 0;
  std::string pgDir;
  int slow = 0;
};

// A file that can't be opened gives an empty string, which Start takes as a port not yet written.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The dev server as a child process on a free loopback port.
class Server {
 public:
  // Keeps a reference to the options, which must outlive this object. No process exists until
  // Start.
  Server(const Options& options, const std::string& db, const fs::path& dir) : options_(options), db_(db), dir_(dir) {}
  // Covers the early returns of RunOne, so that a failed run leaves no started server behind.
  ~Server() { Kill(); }

  // Asks for port 0, so that the system picks a free one, and learns the choice from the port file
  // the server writes. Called again after Kill it opens the same database, usually on another
  // port.
  bool Start() {
    fs::path portFile = dir_ / "port";
    // A port file left from before a restart would be read at once and send the clients to the
    // dead server's port.
    fs::remove(portFile);
    std::vector<std::string> args = {options_.server, "--port", "0", "--port-file", portFile.string(), "--content",
                                     dir_.string(),   "--db",   db_};
    if (!options_.catalogue.empty()) {
      args.push_back("--catalogue");
      args.push_back(options_.catalogue);
    }
    args.insert(args.end(), options_.serverArgs.begin(), options_.serverArgs.end());
    // RunOne begins an outage only for PostgreSQL, so the other runs get no spool.
    if (options_.outageSeconds > 0 && db_.rfind("postgres", 0) == 0) {
      args.push_back("--spool");
      args.push_back((dir_ / "spool").string());
    }
    // These pointers lead into the strings of args, so args must not change from here on. The list
    // has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string log = (dir_ / "server.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The per-request log lines would cost more than the requests; only errors are kept.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // posix_spawn doesn't search PATH, so --server must be a path. It returns the error number
    // itself instead of setting errno.
    int rc = posix_spawn(&pid_, options_.server.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
      std::string text = ReadText(portFile);
      // The newline shows that the number is complete: a half-written "80" of "8080" is not taken
      // for a port.
      if (!text.empty() && text.back() == '\n') {
        port = std::stoi(text);
        return true;
      }
      // With WNOHANG this returns the pid once the child has exited, which ends the wait early
      // when the server fails at startup.
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = 0;
    return false;
  }

  // SIGKILL can't be caught, so the server gets no chance to save anything. waitpid returns when
  // the process is gone, so a following Start doesn't overlap with it. Does nothing when no child
  // runs, as in the destructor after Stop.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

  // Unlike Kill this lets the server shut down in its own way, and waits as long as that takes.
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

  // Atomic because the player thread that restarts the server writes it while other threads read
  // it.
  std::atomic<int> port{0};

 private:
  const Options& options_;
  std::string db_;
  fs::path dir_;
  pid_t pid_ = 0;
};

// What the server acknowledged, to be found again afterwards.
struct Acknowledged {
  std::string userId;
  long long levelId = 0;
  std::optional<std::string> update;  // the "time" text of an answered update
};

// Each player thread fills one of its own without locking and merges it into the common one at the
// end.
struct Outcome {
  std::vector<double> latencyMs;
  long long requests = 0, failures = 0;
  std::map<int, long long> statuses;  // of the failures; -1: no answer
  // Keyed by session id. The map's order matters: readBack takes the first key as the lowest id of
  // the run.
  std::map<long long, Acknowledged> sessions;
};

// Connections that send a request one byte a second and never finish it (the server drops
// each after its deadline, and it is opened again), until stopped.
class SlowClients {
 public:
  // With a count of 0 no thread is started. The port is held by reference, so the Server must
  // outlive this object.
  SlowClients(int count, const std::atomic<int>& port) : port_(port) {
    if (count > 0) thread_ = std::thread([this, count] { Run(count); });
  }
  ~SlowClients() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  // One thread drives the sockets, none of which may block: a round gives an open socket at most
  // one byte and then sleeps for a second.
  void Run(int count) {
    // There is no blank line at the end, so the header section stays open. Once this text is sent,
    // further bytes lengthen the X-Slow value.
    const std::string head = "POST /Tavrin/plomvex/updatesession.php HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    std::vector<std::pair<int, size_t>> fds(size_t(count), {-1, 0});
    while (!stop_) {
      for (auto& [fd, sent] : fds) {
        // Opens an unused or dropped slot, reading the port anew so that it finds a restarted
        // server. The connect finishes in the background and the first byte waits for the next
        // round.
        if (fd < 0) {
          fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
          sockaddr_in addr{};
          addr.sin_family = AF_INET;
          addr.sin_port = htons(uint16_t(port_.load()));
          addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
          ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
          sent = 0;
          continue;
        }
        const char byte = sent < head.size() ? head[sent] : 'a';
        // A full buffer or an unfinished connect leaves the socket open; other errors close it,
        // and the next round opens it again.
        if (::send(fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1 && errno != EAGAIN && errno != EINPROGRESS &&
            errno != ENOTCONN) {
          ::close(fd);
          fd = -1;
        } else {
          ++sent;
        }
        char drain[512];
        // A result of 0 means that the server has closed its side.
        if (fd >= 0 && ::recv(fd, drain, sizeof drain, MSG_DONTWAIT) == 0) {
          ::close(fd);
          fd = -1;
        }
      }
      // Sleeping in ten short steps lets the destructor's join return after about a tenth of a
      // second instead of a whole one.
      for (int tick = 0; tick < 10 && !stop_; ++tick) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (auto& [fd, sent] : fds)
      if (fd >= 0) ::close(fd);
  }

  const std::atomic<int>& port_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The studio token the server is started with and /sessions is read with.
const std::string& StudioToken() {
  // Runs once. main makes the first call before there are other threads, which matters because
  // setenv isn't safe beside threads reading the environment.
  static const std::string token = [] {
    // A token shorter than 12 characters is replaced. The made one is long enough: 8 characters of
    // prefix and four numbers of at least one digit.
    if (const char* set = std::getenv("TAVRIN_STUDIO_TOKEN"); set && std::strlen(set) >= 12) return std::string(set);
    std::random_device random;
    std::string made = "loadgen-";
    for (int i = 0; i < 4; ++i) made += std::to_string(random());
    setenv("TAVRIN_STUDIO_TOKEN", made.c_str(), 1);
    return made;
  }();
  return token;
}

bool Cluster(const Options& options, const char* action) {
  // Looks two folders above the server's own: for out/bin/server that is the scripts folder beside
  // out. If it isn't there, the path is taken from the current directory.
  const std::string script = (fs::path(options.server).parent_path() / "../../scripts/pg-cluster.sh").string();
  const std::string command = "bash " + (fs::exists(script) ? script : std::string("scripts/pg-cluster.sh")) + " " +
                              action + " '" + options.pgDir + "' >/dev/null";
  return std::system(command.c_str()) == 0;
}

// Nearest rank; the values must already be sorted upwards. For 200 values p99 gives 0.99 * 199 +
// 0.5 = 197.51, so index 197. No values give 0.
double Percentile(std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  size_t i = size_t(p / 100.0 * double(sorted.size() - 1) + 0.5);
  return sorted[std::min(i, sorted.size() - 1)];
}

// Empties the tables the server created in a PostgreSQL database (none yet is fine), so each
// run starts from nothing. Before the server starts: it reserves session ids from the
// sequence that this resets.
bool EmptyPostgres(const std::string& url) {
  PGconn* conn = PQconnectdb(url.c_str());
  bool ok = PQstatus(conn) == CONNECTION_OK;
  if (ok) {
    PGresult* res = PQexec(conn, "TRUNCATE updates, sessions RESTART IDENTITY");
    const char* state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
    // 42P01 is PostgreSQL's code for an undefined table, which a new database answers. The state
    // is null when the command succeeded.
    ok = PQresultStatus(res) == PGRES_COMMAND_OK || (state && std::string(state) == "42P01");
    PQclear(res);
    // The dashboard's sums, where the server keeps them.
    PQclear(PQexec(conn, "TRUNCATE level_stats, place_stats, player_levels, sums_pending"));
  }
  // libpq wants this call even when the connection failed.
  PQfinish(conn);
  return ok;
}

// Returns 0 when everything acknowledged was found, 1 when the run couldn't be done or read back,
// and 3 when something was lost.
int RunOne(const Options& options, const std::string& dbArg, int index) {
  fs::path dir = fs::path(options.work) / ("run" + std::to_string(index));
  fs::remove_all(dir);
  fs::create_directories(dir);
  bool postgres = dbArg.rfind("postgres", 0) == 0;
  // A PostgreSQL address is used as given, and so is a file path with --keep. Otherwise the run
  // gets a new file in its own folder, whatever the argument says.
  std::string db = postgres || (options.keep && dbArg != "sqlite") ? dbArg : (dir / "sessions.db").string();
  std::string label = postgres ? "postgresql" : "sqlite";

  if (postgres && !options.keep && !EmptyPostgres(dbArg)) {
    std::fprintf(stderr, "tavrin-loadgen: cannot empty the tables\n");
    return 1;
  }
  Server server(options, db, dir);
  if (!server.Start()) {
    std::fprintf(stderr, "tavrin-loadgen: cannot start the server on %s\n", label.c_str());
    return 1;
  }

  // With the defaults this is 2000, so an outage begins at post 666 and the kill comes at post
  // 1000.
  const long long total = 2LL * options.players * options.levels;
  std::atomic<long long> done{0};
  std::atomic<bool> killed{false}, paused{false}, outageBegun{false};
  // Declared out here because a player thread starts it and RunOne joins it.
  std::thread outage;
  // Declared after the server, so it is destroyed first and its thread stops while the port still
  // exists.
  SlowClients slow(options.slow, server.port);
  std::mutex merge;
  Outcome all;
  auto started = Clock::now();
  auto deadline = started + std::chrono::duration<double>(options.maxSeconds);

  // Thread t plays players t, t + threads and so on: of 16 threads, number 3 plays 3, 19, 35. A
  // player belongs to one thread, so its posts go out in order.
  auto player = [&](int thread) {
    Outcome mine;
    int port = 0;
    std::unique_ptr<httplib::Client> client;
    // Sends one form and records its latency, failed or not. The result is empty unless the status
    // was 200; a failed post isn't repeated.
    auto post = [&](const char* path, const std::string& body) -> std::optional<std::string> {
      // A new client is needed at first use, after a failure, and when a restart has changed the
      // port.
      if (!client || port != server.port.load()) {
        port = server.port.load();
        client = std::make_unique<httplib::Client>("127.0.0.1", port);
        client->set_keep_alive(true);
        client->set_tcp_nodelay(true);  // as the game's HTTP client does
        client->set_connection_timeout(2, 0);
        client->set_read_timeout(10, 0);
      }
      auto begin = Clock::now();
      auto res = client->Post(path, body, "application/x-www-form-urlencoded");
      mine.latencyMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
      ++mine.requests;
      // The increment gives each post its own number, so a single thread meets each of the two
      // thresholds below.
      long long n = ++done;
      if (postgres && options.outageSeconds > 0 && n == total / 3 && !outageBegun.exchange(true)) {
        // On a thread of its own, so that this player keeps posting while the database is down.
        outage = std::thread([&] {
          if (!Cluster(options, "stop")) std::fprintf(stderr, "tavrin-loadgen: cannot stop the database\n");
          std::printf("%-10s the database stopped for %d s\n", label.c_str(), options.outageSeconds);
          std::this_thread::sleep_for(std::chrono::seconds(options.outageSeconds));
          if (!Cluster(options, "resume")) std::fprintf(stderr, "tavrin-loadgen: cannot start the database again\n");
        });
      }
      if (options.killHalfway && n == total / 2 && !killed.exchange(true)) {
        // Holds the other players back before their next session. An update whose session has
        // already started isn't held and may fail.
        paused = true;
        server.Kill();  // halfway: posts in flight now fail or were already answered
        if (!server.Start()) std::fprintf(stderr, "tavrin-loadgen: the restart failed\n");
        paused = false;
      }
      if (!res || res->status != 200) {
        ++mine.failures;
        ++mine.statuses[res ? res->status : -1];
        client.reset();
        return std::nullopt;
      }
      return res->body;
    };
    for (int p = thread; p < options.players; p += options.threads) {
      std::string user = "load" + std::to_string(p);
      for (int level = 1; level <= options.levels; ++level) {
        // Checked before a session, not between its two posts, so the run may last slightly longer
        // than the limit.
        if (Clock::now() > deadline) break;
        while (paused) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        auto id = post("/Tavrin/plomvex/startsession.php", "userId=" + user + "&levelId=" + std::to_string(level));
        // Text that isn't a number also becomes 0, and such a session isn't recorded. Its update
        // is still posted, which keeps two posts per level as total assumes.
        long long sessionId = id ? std::atoll(id->c_str()) : 0;
        if (sessionId > 0) mine.sessions[sessionId] = {user, level, std::nullopt};
        // Spreads the times from 10.5 to 119.5. Player 3 on level 2 gets 10 + (21 + 26) % 110 =
        // 57, sent as "57.5". The text itself is compared on reading back.
        std::string time = std::to_string(10 + (p * 7 + level * 13) % 110) + ".5";
        auto answer =
            post("/Tavrin/plomvex/updatesession.php",
                 "sessionId=" + std::to_string(sessionId) + "&hints=" + std::to_string(level % 3) +
                     "&finished=1&time=" + time + "&timingfound=%7B%22array%22%3A%5B%2212.3%22%2C%220.0%22%5D%7D");
        if (answer && sessionId > 0) mine.sessions[sessionId].update = time;
      }
    }
    std::lock_guard lock(merge);
    all.requests += mine.requests;
    all.failures += mine.failures;
    for (auto [status, count] : mine.statuses) all.statuses[status] += count;
    all.latencyMs.insert(all.latencyMs.end(), mine.latencyMs.begin(), mine.latencyMs.end());
    // Moves the entries over without copying them.
    all.sessions.merge(mine.sessions);
  };
  // Dashboards loaded over and over by clients of their own while the players post.
  std::atomic<bool> playing{true};
  std::vector<double> dashboardMs;
  long long dashboardFailures = 0;
  auto dashboard = [&](int index) {
    httplib::Client client("127.0.0.1", server.port.load());
    client.set_read_timeout(120, 0);
    client.set_bearer_token_auth(StudioToken());
    std::vector<double> mine;
    long long failed = 0;
    // Each client asks for its own category, so that every few seconds each page is drawn anew.
    const std::string path = "/dashboard?category=" + std::to_string(index + 1);
    // Cleared after the players are done; a request under way is still finished and counted.
    while (playing) {
      auto begin = Clock::now();
      auto res = client.Get(path);
      mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
      if (!res || res->status != 200) ++failed;
    }
    std::lock_guard lock(merge);
    dashboardMs.insert(dashboardMs.end(), mine.begin(), mine.end());
    dashboardFailures += failed;
  };
  std::vector<std::thread> readers;
  for (int d = 0; d < options.dashboards; ++d) readers.emplace_back(dashboard, d);
  std::vector<std::thread> threads;
  for (int t = 0; t < options.threads; ++t) threads.emplace_back(player, t);
  for (auto& t : threads) t.join();
  // The players must be joined first, as one of them may have assigned this thread. The time taken
  // below includes an outage that outlasts the posts.
  if (outage.joinable()) outage.join();
  double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  playing = false;
  for (auto& t : readers) t.join();

  std::sort(all.latencyMs.begin(), all.latencyMs.end());
  std::printf(
      "%-10s requests %lld in %.2f s: %.0f/s; latency ms p50 %.2f p90 %.2f p99 %.2f "
      "max %.2f; failures %lld\n",
      label.c_str(), all.requests, seconds, double(all.requests) / seconds, Percentile(all.latencyMs, 50),
      Percentile(all.latencyMs, 90), Percentile(all.latencyMs, 99), all.latencyMs.empty() ? 0 : all.latencyMs.back(),
      all.failures);
  if (options.dashboards > 0) {
    std::sort(dashboardMs.begin(), dashboardMs.end());
    std::printf("%-10s dashboards %zu by %d clients; latency ms p50 %.2f p99 %.2f max %.2f; failures %lld\n",
                label.c_str(), dashboardMs.size(), options.dashboards, Percentile(dashboardMs, 50),
                Percentile(dashboardMs, 99), dashboardMs.empty() ? 0 : dashboardMs.back(), dashboardFailures);
  }
  if (!all.statuses.empty()) {
    std::printf("%-10s failures by status:", label.c_str());
    for (auto [status, count] : all.statuses) std::printf(" %d: %lld", status, count);
    std::printf("\n");
  }

  // Every acknowledged session and update must be in the database: the listing page by page
  // from this run's first session.
  httplib::Client check("127.0.0.1", server.port.load());
  check.set_read_timeout(60, 0);
  check.set_bearer_token_auth(StudioToken());
  // One for a session and one more for its update: three sessions of which two were updated make
  // 5.
  size_t wanted = 0;
  for (const auto& [id, ack] : all.sessions) wanted += ack.update ? 2 : 1;
  // This run's sessions, page by page from its first.
  auto readBack = [&](nlohmann::json& listed) {
    listed = nlohmann::json::array();
    long long firstId = all.sessions.empty() ? 1 : all.sessions.begin()->first;
    // The listing starts after this id. If --keep finds the run's first session at 501, it asks
    // from 500 and skips what was there before.
    std::string cursor = std::to_string(options.keep ? firstId - 1 : 0);
    while (!cursor.empty() && cursor[0] != 'o') {
      auto res = check.Get("/sessions?limit=10000&after=" + cursor);
      if (!res || res->status != 200) return false;
      if (!res->body.empty() && res->body[0] == '[') {  // a server that lists everything at once
        listed = nlohmann::json::parse(res->body, nullptr, false);
        return true;
      }
      // A page holds one JSON value per line. A line that doesn't parse becomes a discarded value
      // instead of an exception, and the is_object checks below pass over it.
      size_t start = 0;
      for (size_t end; (end = res->body.find('\n', start)) != std::string::npos; start = end + 1)
        listed.push_back(nlohmann::json::parse(res->body.substr(start, end - start), nullptr, false));
      // A missing header gives an empty string, which ends the loop.
      cursor = res->get_header_value("X-Next-Cursor");
    }
    return true;
  };
  nlohmann::json listed;
  bool read = readBack(listed);
  // Spooled posts are still being stored for a moment after an outage.
  for (int wait = 0; options.outageSeconds > 0 && wait < 600; ++wait) {
    size_t found = 0;
    if (read && listed.is_array())
      for (const auto& s : listed)
        if (s.is_object() && s["id"].get<long long>() > 0 && all.sessions.count(s["id"].get<long long>()))
          found += 1 + s["updates"].size();
    // May exceed wanted, since an update can be stored although its answer didn't arrive.
    // Otherwise the loop gives up after 600 waits of 100 ms, a minute plus the reading.
    if (found >= wanted) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    read = readBack(listed);
  }
  if (!read) {
    std::fprintf(stderr, "tavrin-loadgen: cannot read the sessions back\n");
    return 1;
  }
  // Points into listed, which must stay unchanged from here on.
  std::map<long long, const nlohmann::json*> byId;
  for (const auto& s : listed)
    if (s.is_object() && s["id"].get<long long>() > 0) byId[s["id"].get<long long>()] = &s;
  long long lost = 0, updates = 0;
  for (const auto& [id, ack] : all.sessions) {
    auto it = byId.find(id);
    // The id alone isn't enough: a row with another user or level counts as lost.
    bool ok = it != byId.end() && (*it->second)["userId"] == ack.userId && (*it->second)["levelId"] == ack.levelId;
    // A session missing together with its update counts as one loss, and its update isn't in the
    // updates figure.
    if (ok && ack.update) {
      ++updates;
      const auto& list = (*it->second)["updates"];
      const std::string& time = *ack.update;
      ok = std::any_of(list.begin(), list.end(), [&](auto& u) { return u["time"] == time; });
    }
    if (!ok) ++lost;
  }
  std::printf("%-10s acknowledged sessions %zu, updates %lld, in the database: lost %lld%s\n", label.c_str(),
              all.sessions.size(), updates, lost,
              killed                ? " (server killed with SIGKILL halfway and restarted)"
              : options.killHalfway ? " (the time ran out before halfway: no kill)"
                                    : "");
  server.Stop();
  return lost == 0 ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    // Takes the following argument, whatever it looks like, and moves i past it.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n%s", flag.c_str(), kUsage);
        std::exit(2);
      }
      return argv[++i];
    };
    auto number = [&](int low, int high) {
      std::string text = value();
      char* end = nullptr;
      long n = std::strtol(text.c_str(), &end, 10);
      // Rejects trailing text such as "10x". A number too large for long is clamped by strtol and
      // then fails the range check.
      if (text.empty() || *end || n < low || n > high) {
        std::fprintf(stderr, "%s must be from %d to %d\n", flag.c_str(), low, high);
        std::exit(2);
      }
      return int(n);
    };
    if (flag == "--server")
      options.server = value();
    else if (flag == "--db")
      options.dbs.push_back(value());
    else if (flag == "--players")
      options.players = number(1, 100000);
    else if (flag == "--levels")
      options.levels = number(1, 100);
    else if (flag == "--threads")
      options.threads = number(1, 256);
    else if (flag == "--max-seconds")
      options.maxSeconds = number(1, 600);
    else if (flag == "--kill-halfway")
      options.killHalfway = true;
    else if (flag == "--work")
      options.work = value();
    else if (flag == "--dashboards")
      options.dashboards = number(0, 64);
    else if (flag == "--catalogue")
      options.catalogue = value();
    else if (flag == "--keep")
      options.keep = true;
    else if (flag == "--server-arg")
      options.serverArgs.push_back(value());
    else if (flag == "--outage")
      options.outageSeconds = number(1, 120);
    else if (flag == "--pg-dir")
      options.pgDir = value();
    else if (flag == "--slow")
      options.slow = number(0, 10000);
    else {
      std::fprintf(stderr, "unknown option %s\n%s", flag.c_str(), kUsage);
      return 2;
    }
  }
  if (options.server.empty() || options.dbs.empty() || (options.outageSeconds > 0 && options.pgDir.empty())) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // Writing to a connection that the killed server has closed would otherwise end this process.
  signal(SIGPIPE, SIG_IGN);
  StudioToken();  // in the environment the server inherits
  bool ownWork = options.work.empty();
  if (ownWork) {
    // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
    std::string pattern = (fs::temp_directory_path() / "tavrin-loadgen-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    options.work = pattern;
  }
  std::printf(
      "%d players x %d levels, 2 posts each, %d client threads, at most %.0f s per "
      "database\n",
      options.players, options.levels, options.threads, options.maxSeconds);
  int status = 0;
  // A failing database doesn't stop the next one. The highest status wins, so a loss (3) outranks
  // a run that couldn't be done (1).
  for (size_t i = 0; i < options.dbs.size(); ++i) status = std::max(status, RunOne(options, options.dbs[i], int(i)));
  if (ownWork) fs::remove_all(options.work);
  return status;
}
