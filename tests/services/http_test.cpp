// The curl HTTP client against a real server on loopback: form bodies, downloads, error
// flags, time-outs, releasing a transfer and the request history.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "foundation/image.h"
#include "services/desktop/http_curl.h"
#include "services/device.h"
#include "services/http.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using platform::Form;
using platform::HttpRequestPtr;

// 64 MiB, or 67,108,864 bytes. The two oversized routes answer with more than this, one of them by
// a single byte, so their test passes only while the client's own limit is no higher.
constexpr size_t kCap = 64u * 1024u * 1024u;

// Calls Poll() until `done` holds or the deadline passes; true when `done` held.
bool PollUntil(platform::Http& http, const std::function<bool()>& done, std::chrono::seconds limit = 10s) {
  // The steady clock keeps the wait the same length even if the system time is changed during a
  // run.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    http.Poll();
    // Checked after each Poll(), so a request that completes in this round is noticed before the
    // sleep.
    if (done()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

// True means only that the request ended: a refused connection or a 404 counts as well, so callers
// still have to check the outcome. The default limit of 10 s is longer than the 5 s for which the
// /slow route can hold its answer.
bool Finish(platform::Http& http, const HttpRequestPtr& request) {
  return PollUntil(http, [&] { return request->isDone(); });
}

class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A PNG holds zero bytes, line endings and bytes above 0x7F, so a client that treated the body
    // as text would visibly damage it.
    picture_ = platform::EncodePng(*platform::SolidTexture(3, 2, 0x11223344));
    server().Post("/form", [this](const httplib::Request& req, httplib::Response& res) {
      // Handlers run on the server's threads while the test reads these fields on its own, so both
      // sides take the mutex.
      std::lock_guard<std::mutex> lock(mutex_);
      formBody_ = req.body;
      formType_ = req.get_header_value("Content-Type");
      formParams_ = req.params;
      res.set_content("7", "text/plain");
    });
    server().Get("/picture.png", [this](const httplib::Request&, httplib::Response& res) {
      // Read without the lock: the picture is filled in before the server starts and not changed
      // afterwards.
      res.set_content(std::string(picture_.begin(), picture_.end()), "image/png");
    });
    server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("no such picture", "text/plain");
    });
    server().Get("/redirect",
                 [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/picture.png"); });
    // Answers only when the test lets it go (or after a while), to hold a transfer in flight.
    server().Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock<std::mutex> lock(mutex_);
      // Set before the wait, which gives up the mutex while it sleeps. A test can therefore lock
      // it, see that the request has arrived and know that the answer is still held back.
      slowEntered_ = true;
      // The predicate covers spurious wake-ups and a gate that was opened before the handler got
      // here. The 5 s bound ends the wait even if nobody opens it.
      slowGate_.wait_for(lock, 5s, [this] { return stopping_; });
      res.set_content("late", "text/plain");
    });
    server().Get("/big", [](const httplib::Request&, httplib::Response& res) {
      // The whole body is set at once, so its length is announced in the headers before any of it
      // arrives.
      res.set_content(std::string(kCap + 1, 'x'), "application/octet-stream");
    });
    server().Get("/big-chunked", [](const httplib::Request&, httplib::Response& res) {
      // A chunked answer announces no length, so the client can find out that it is too large only
      // by counting what it receives.
      res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
        // The offset is the number of bytes sent so far. At exactly 64 MiB the test is still false
        // and a 65th piece goes out, so a client that kept reading would get 65 MiB.
        if (offset > kCap) {
          sink.done();
          return true;
        }
        const std::string piece(1024 * 1024, 'y');
        // The write fails once the client has hung up, and returning false then ends the answer
        // early.
        return sink.write(piece.data(), piece.size());
      });
    });
    // Started last, so that the routes and the picture are in place before a request can come in.
    loopback_.Start();
    ASSERT_TRUE(server().is_running());
  }

  // The server stops after this, when the fixture's members go.
  void TearDown() override {
    http_.reset();  // closes kept-alive connections, so the server stops at once
    {
      // The flag changes under the mutex so that a /slow handler cannot miss it between checking
      // its predicate and going to sleep.
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    slowGate_.notify_all();
  }

  httplib::Server& server() { return loopback_.server(); }
  std::string Url(const std::string& path) const { return loopback_.url() + path; }

  std::vector<uint8_t> picture_;
  std::mutex mutex_;
  std::condition_variable slowGate_;
  // Goes from false to true once per test and is not reset, so later /slow requests are answered
  // at once.
  bool stopping_ = false;
  bool slowEntered_ = false;
  // The raw body shows the client's exact encoding, while formParams_ holds what the server
  // decoded from it.
  std::string formBody_, formType_;
  httplib::Params formParams_;
  std::unique_ptr<platform::Http> http_ = platform::MakeCurlHttp();
  LoopbackServer loopback_;  // last, so it stops first while the handlers' state still exists
};

// Letters, digits and -_.~()* pass unchanged, a space becomes a plus sign, and other bytes become
// % with two lower-case hex digits. It works on bytes, not characters: é in UTF-8 is C3 A9 and
// gives %c3%a9.
TEST(FormEscapeTest, EscapesSpacesReservedAndNonPrintableBytes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"Abc019", "Abc019"},
      {"a b  c", "a+b++c"},
      {"-_.~()*", "-_.~()*"},
      {"@&;:<>=?\"'/\\!#%+$,{}|^[]`", "%40%26%3b%3a%3c%3e%3d%3f%22%27%2f%5c%21%23%25%2b%24%2c%7b%7d%7c%5e%5b%5d%60"},
      {"J\xC3\xA9r\xC3\xB4me", "J%c3%a9r%c3%b4me"},
      {"tab\tnl\n\x7F", "tab%09nl%0a%7f"},
      {std::string("nul\0end", 7), "nul%00end"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::FormEscape(c.in), c.out) << c.in;

  Form form;
  form.AddField("userId", "a b");
  form.AddField("levelId", "42");
  // Keys are escaped like values, and an empty value still leaves its equals sign, giving x%26y=.
  form.AddField("x&y", "");
  EXPECT_EQ(form.Encode(), "userId=a+b&levelId=42&x%26y=");
  EXPECT_EQ(Form().Encode(), "");
}

TEST_F(HttpTest, PostsFormFieldsInOrderAsTheServerReadsThem) {
  Form form;
  form.AddField("userId", "J\xC3\xA9r\xC3\xB4me Dupont");
  form.AddField("levelId", "42");
  form.AddField("timingfound", "{\"array\":[\"12.3\",\"0.0\"]}");
  // A literal plus must travel as %2b, since the server reads a bare + as a space and would see "1
  // 1=2".
  form.AddField("sum", "1+1=2 & more?");
  HttpRequestPtr request = http_->PostForm(Url("/form"), form);
  ASSERT_TRUE(Finish(*http_, request));
  EXPECT_EQ(request->Outcome(), "ok");
  EXPECT_EQ(request->status(), 200);
  EXPECT_EQ(request->text(), "7");
  EXPECT_TRUE(request->error().empty());

  std::lock_guard<std::mutex> lock(mutex_);
  EXPECT_EQ(formType_, "application/x-www-form-urlencoded");
  EXPECT_EQ(formBody_,
            "userId=J%c3%a9r%c3%b4me+Dupont&levelId=42"
            "&timingfound=%7b%22array%22%3a%5b%2212.3%22%2c%220.0%22%5d%7d&sum=1%2b1%3d2+%26+more%3f");
  auto value = [&](const std::string& key) {
    auto it = formParams_.find(key);
    return it == formParams_.end() ? std::string("<none>") : it->second;
  };
  EXPECT_EQ(value("userId"), "J\xC3\xA9r\xC3\xB4me Dupont");
  EXPECT_EQ(value("timingfound"), "{\"array\":[\"12.3\",\"0.0\"]}");
  EXPECT_EQ(value("sum"), "1+1=2 & more?");
}

TEST_F(HttpTest, EmptyFormPostsAnEmptyBody) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The field starts out empty, so without this marker the check below would pass even if the
    // handler had never stored a body.
    formBody_ = "unset";
  }
  HttpRequestPtr request = http_->PostForm(Url("/form"), Form());
  ASSERT_TRUE(Finish(*http_, request));
  EXPECT_EQ(request->Outcome(), "ok");
  std::lock_guard<std::mutex> lock(mutex_);
  EXPECT_EQ(formBody_, "");
  EXPECT_EQ(formType_, "application/x-www-form-urlencoded");
}

TEST_F(HttpTest, GetReturnsBinaryBytesUnchanged) {
  HttpRequestPtr request = http_->Get(Url("/picture.png"), 5);
  // Get() returns before the transfer is done, and the request stays pending here because nothing
  // has called Poll() yet.
  EXPECT_EQ(request->Outcome(), "pending");
  EXPECT_EQ(http_->InFlight(), 1);
  ASSERT_TRUE(Finish(*http_, request));
  EXPECT_EQ(http_->InFlight(), 0);
  EXPECT_EQ(request->bytes(), picture_);
  ASSERT_NE(platform::DecodeImage(request->bytes()), nullptr);
}

TEST_F(HttpTest, ErrorStatusSetsHttpErrorAndKeepsBody) {
  HttpRequestPtr request = http_->Get(Url("/missing"));
  ASSERT_TRUE(Finish(*http_, request));
  // The two flags tell apart an answer with an error status from no usable answer at all. A 404
  // sets only the first and keeps the server's text readable.
  EXPECT_TRUE(request->httpError());
  EXPECT_FALSE(request->networkError());
  EXPECT_EQ(request->status(), 404);
  EXPECT_EQ(request->text(), "no such picture");
  EXPECT_FALSE(request->error().empty());
  EXPECT_EQ(request->Outcome(), "http 404");
}

TEST_F(HttpTest, RedirectIsNotFollowed) {
  HttpRequestPtr request = http_->Get(Url("/redirect"));
  ASSERT_TRUE(Finish(*http_, request));
  EXPECT_EQ(request->status(), 302);
  // The picture at the target must not show up here: the caller gets the 302 answer itself.
  EXPECT_NE(request->bytes(), picture_);
}

TEST_F(HttpTest, TransportFailuresSetNetworkError) {
  // A bound socket that never listens: connecting to it is refused.
  int closedSocket = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(closedSocket, 0);
  // Zeroing leaves the port at 0, which asks the system to pick a free one.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(closedSocket, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  // Reads back the port that was picked. The socket stays open until the end of the test, so no
  // other program can take the port and start answering on it.
  ASSERT_EQ(::getsockname(closedSocket, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string refused = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x";

  struct Case {
    std::string url;
    // In seconds. The 0.3 given for /slow is far below the 5 s its handler may wait, so the client
    // gives up first; the other cases fail without needing a time-out.
    double timeout;
  } cases[] = {
      {refused, 0},
      {Url("/slow"), 0.3},        // the server holds the answer past the time-out
      {"file:///etc/passwd", 0},  // only http and https are spoken
      {"ftp://127.0.0.1:" + std::to_string(loopback_.port()) + "/", 0},
  };
  for (const auto& c : cases) {
    HttpRequestPtr request = http_->Get(c.url, c.timeout);
    ASSERT_TRUE(Finish(*http_, request)) << c.url;
    EXPECT_TRUE(request->networkError()) << c.url;
    EXPECT_FALSE(request->httpError()) << c.url;
    EXPECT_FALSE(request->error().empty()) << c.url;
    EXPECT_TRUE(request->bytes().empty()) << c.url;
    // The outcome is the error text behind a fixed prefix, so the two cannot drift apart.
    EXPECT_EQ(request->Outcome(), "network: " + request->error()) << c.url;
  }
  ::close(closedSocket);
}

// The limit has to hold both when the length is announced and when it is not. Either way the
// partial body is dropped and the error text is the same.
TEST_F(HttpTest, OversizedResponseIsANetworkError) {
  for (const std::string path : {"/big", "/big-chunked"}) {
    HttpRequestPtr request = http_->Get(Url(path));
    ASSERT_TRUE(Finish(*http_, request)) << path;
    EXPECT_TRUE(request->networkError()) << path;
    EXPECT_EQ(request->error(), "response too large") << path;
    EXPECT_TRUE(request->bytes().empty()) << path;
  }
}

TEST_F(HttpTest, ReleaseAbortsATransferInFlight) {
  HttpRequestPtr request = http_->Get(Url("/slow"));
  // Waits until the handler has the request, so that the release hits a transfer the server is
  // already working on and not one still connecting.
  ASSERT_TRUE(PollUntil(*http_, [&] {
    std::lock_guard<std::mutex> lock(mutex_);
    return slowEntered_;
  }));
  ASSERT_FALSE(request->isDone());
  http_->Release(request);
  // Release() finishes the request on the spot, with no further Poll() needed.
  EXPECT_TRUE(request->isDone());
  EXPECT_TRUE(request->networkError());
  EXPECT_TRUE(request->released());
  EXPECT_EQ(request->error(), "released");
  EXPECT_EQ(request->Outcome(), "released");
  EXPECT_EQ(http_->InFlight(), 0);

  // Letting the server answer now changes nothing on the released request.
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  slowGate_.notify_all();
  // The server may answer now, so these rounds give a late body or status the chance to overwrite
  // the released state if the client still listened for it.
  for (int i = 0; i < 50; ++i) http_->Poll();
  EXPECT_EQ(request->Outcome(), "released");
  EXPECT_TRUE(request->bytes().empty());

  // Releasing a finished request (callers always release) keeps its outcome.
  HttpRequestPtr done = http_->Get(Url("/picture.png"));
  ASSERT_TRUE(Finish(*http_, done));
  http_->Release(done);
  EXPECT_EQ(done->Outcome(), "ok");
  EXPECT_EQ(done->bytes(), picture_);
}

TEST_F(HttpTest, HistoryKeepsEveryRequestWithItsOutcome) {
  Form form;
  form.AddField("sessionId", "0");
  HttpRequestPtr post = http_->PostForm(Url("/form"), form);
  HttpRequestPtr missing = http_->Get(Url("/missing"));
  HttpRequestPtr slow = http_->Get(Url("/slow"));
  // Leaves the slow request out, so it is still in flight when released and the history gets three
  // different outcomes.
  ASSERT_TRUE(PollUntil(*http_, [&] { return post->isDone() && missing->isDone(); }));
  http_->Release(slow);

  auto history = http_->History();
  // Entries stand in the order the requests were made, whatever order they finish in.
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[0], post);
  EXPECT_EQ(history[0]->method, platform::HttpRequest::Method::Post);
  EXPECT_EQ(history[0]->url, Url("/form"));
  EXPECT_EQ(history[0]->form.Encode(), "sessionId=0");
  EXPECT_EQ(history[0]->Outcome(), "ok");
  EXPECT_EQ(history[1]->method, platform::HttpRequest::Method::Get);
  EXPECT_EQ(history[1]->Outcome(), "http 404");
  EXPECT_EQ(history[2]->Outcome(), "released");
}

// A picture the game has taken and let go is not kept alive by the history: its entry stays,
// with the outcome, without the bytes.
TEST_F(HttpTest, HistoryLetsGoOfTheBodiesOfFinishedRequests) {
  HttpRequestPtr picture = http_->Get(Url("/picture.png"));
  ASSERT_TRUE(PollUntil(*http_, [&] { return picture->isDone(); }));
  ASSERT_FALSE(picture->bytes().empty());
  // A weak pointer watches the request without keeping it alive, so it can show whether the
  // history still owns it.
  std::weak_ptr<platform::HttpRequest> watch = picture;
  // The returned list is a temporary that dies with this statement. Kept in a variable, it would
  // hold the request and the expiry check below would fail.
  EXPECT_EQ(http_->History()[0], picture);  // still held: the request itself
  picture.reset();
  EXPECT_TRUE(watch.expired());
  auto history = http_->History();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0]->url, Url("/picture.png"));
  EXPECT_EQ(history[0]->Outcome(), "ok");
  // The entry is now a different object, since the original is gone: address and outcome were
  // carried over, the body was not.
  EXPECT_TRUE(history[0]->bytes().empty());
}

TEST_F(HttpTest, DestroyingTheClientEndsTransfersInFlight) {
  HttpRequestPtr request = http_->Get(Url("/slow"));
  http_->Poll();
  // The caller's pointer outlives the client, so the client has to mark the request as failed on
  // its way out, or anyone waiting on isDone() would wait for ever. TearDown resets the same
  // pointer again, which does nothing.
  http_.reset();
  EXPECT_TRUE(request->isDone());
  EXPECT_TRUE(request->networkError());
}

// Writes a self-signed certificate for 127.0.0.1 and its key as PEM files.
bool WriteSelfSignedCertificate(const std::string& certPath, const std::string& keyPath) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  bool ok = key && cert;
  if (ok) {
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    // Valid from now for 3600 seconds, so the refusal under test does not come from an expired
    // certificate.
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    // Issuer and subject are the same name, and the certificate is signed with its own key, which
    // is what makes it self-signed.
    X509_set_issuer_name(cert, name);
    // Signing comes last because the signature covers the fields set above. It returns the
    // signature's length, or 0 on failure.
    ok = X509_sign(cert, key, EVP_sha256()) > 0;
  }
  FILE* certFile = ok ? std::fopen(certPath.c_str(), "w") : nullptr;
  FILE* keyFile = ok ? std::fopen(keyPath.c_str(), "w") : nullptr;
  // The key is written without encryption, so the server can load it without a passphrase.
  ok = certFile && keyFile && PEM_write_X509(certFile, cert) == 1 &&
       PEM_write_PrivateKey(keyFile, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  if (certFile) std::fclose(certFile);
  if (keyFile) std::fclose(keyFile);
  // Both free functions accept null, so this clean-up also serves the paths where creation failed.
  X509_free(cert);
  EVP_PKEY_free(key);
  return ok;
}

TEST(HttpsTest, UntrustedCertificateIsRefused) {
  TempDir dir("tavrin-tls");
  ASSERT_TRUE(WriteSelfSignedCertificate(dir / "cert.pem", dir / "key.pem"));
  httplib::SSLServer server((dir / "cert.pem").c_str(), (dir / "key.pem").c_str());
  ASSERT_TRUE(server.is_valid());
  // A plain bool is enough although the server's thread writes it: the test reads it only after
  // joining that thread.
  bool answered = false;
  server.Get("/secret", [&](const httplib::Request&, httplib::Response& res) {
    answered = true;
    res.set_content("should not arrive", "text/plain");
  });
  // Binding happens before the thread starts, so the port is already known when the address is
  // built.
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread thread([&] { server.listen_after_bind(); });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!server.is_running() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);

  {
    // The inner scope destroys the client, and with it its connections, before the server is told
    // to stop.
    auto http = platform::MakeCurlHttp();
    HttpRequestPtr request = http->Get("https://127.0.0.1:" + std::to_string(port) + "/secret", 5);
    // EXPECT and not ASSERT: a failed ASSERT would leave the test with the thread still joinable,
    // and its destructor would then terminate the whole program.
    EXPECT_TRUE(Finish(*http, request));
    EXPECT_TRUE(request->networkError());
    // Shows that the certificate check failed, and not something else such as a refused
    // connection.
    EXPECT_NE(request->error().find("certificate"), std::string::npos) << request->error();
    EXPECT_TRUE(request->bytes().empty());
  }
  server.stop();
  thread.join();
  EXPECT_FALSE(answered);
}

}  // namespace
