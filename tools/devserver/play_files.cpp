// Serving the web build's page folder: stored compressed copies by Accept-Encoding, and
// long-lived caching for the hashed files.
#include "play_files.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>
#include <system_error>

#include "content.h"

namespace fs = std::filesystem;

namespace devserver {

namespace {

// Answers a request for one file of a folder, sending a compressed copy stored beside it when the
// client accepts one. ServePlayFile resolves the name, looks for the .br and .gz siblings and lets
// PickEncoding choose among those present. The size, time and body then come from the chosen copy,
// while the content type and the caching rule come from the requested name, so a .wasm sent as
// brotli is still application/wasm. The body is read piece by piece through a callback that owns
// the open stream.
std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string TypeOf(std::string_view name) {
  std::string ext;
  // Only the text after the last dot counts, so tavrin.0123456789ab.wasm gives "wasm"; a name
  // without a dot leaves ext empty and falls through to ContentTypeFor.
  if (size_t dot = name.rfind('.'); dot != std::string_view::npos) ext = Lower(name.substr(dot + 1));
  if (ext == "html") return "text/html; charset=utf-8";
  if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
  if (ext == "wasm") return "application/wasm";
  if (ext == "webmanifest") return "application/manifest+json";
  if (ext == "json") return "application/json";
  if (ext == "css") return "text/css; charset=utf-8";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "ttf") return "font/ttf";
  if (ext == "woff2") return "font/woff2";
  if (ext == "wav") return "audio/wav";
  return ContentTypeFor(name);  // the pictures' types, else application/octet-stream
}

}  // namespace

// The q values decide only whether a coding is allowed, not which is preferred: "gzip, br;q=0.1"
// still gives "br" when both copies are stored.
std::string PickEncoding(std::string_view acceptEncoding, bool haveBrotli, bool haveGzip) {
  // The q value of each coding the client names; -1 where it names none.
  double br = -1, gzip = -1, any = -1;
  std::string_view rest = acceptEncoding;
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    // The last item has no comma after it; emptying the rest is what ends the loop.
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    std::string_view coding = Trim(item.substr(0, item.find(';')));
    double q = 1;
    if (size_t semi = item.find(';'); semi != std::string_view::npos) {
      std::string param = Lower(Trim(item.substr(semi + 1)));
      if (param.rfind("q=", 0) == 0) {
        char* end = nullptr;
        q = std::strtod(param.c_str() + 2, &end);
        // A "q=" with no number after it counts as 0, so the coding is refused rather than taken
        // at the default of 1.
        if (end == param.c_str() + 2) q = 0;
      }
    }
    std::string name = Lower(coding);
    if (name == "br") br = q;
    else if (name == "gzip" || name == "x-gzip") gzip = q;
    else if (name == "*") any = q;
  }
  // The star fills in only codings that were not named. With "br;q=0, *" br stays at 0 and is
  // refused, while gzip goes from -1 to 1.
  if (br < 0) br = any;
  if (gzip < 0) gzip = any;
  if (haveBrotli && br > 0) return "br";
  if (haveGzip && gzip > 0) return "gzip";
  return "";
}

bool IsHashedName(std::string_view name) {
  // A dot, twelve or more lower-case hex digits, a dot.
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '.') continue;
    size_t j = i + 1;
    while (j < name.size() && std::isxdigit(static_cast<unsigned char>(name[j])) && !std::isupper(static_cast<unsigned char>(name[j])))
      ++j;
    // In tavrin.0123456789ab.wasm the dot is at i = 6 and the digits end at j = 19, so 19 - 6 - 1
    // = 12 is just enough. The closing dot is required: digits that run to the end of the name do
    // not count.
    if (j - i - 1 >= 12 && j < name.size() && name[j] == '.') return true;
  }
  return false;
}

void ServePlayFile(const fs::path& root, std::string_view name, const httplib::Request& req, httplib::Response& res) {
  if (name.empty()) name = "index.html";
  std::optional<fs::path> file = ResolveContentFile(root, name);
  if (!file) {
    res.status = 404;
    res.set_content("not found\n", "text/plain");
    return;
  }
  std::string encoding;
  {
    std::error_code ec;
    bool br = fs::is_regular_file(file->string() + ".br", ec);
    bool gz = fs::is_regular_file(file->string() + ".gz", ec);
    encoding = PickEncoding(req.get_header_value("Accept-Encoding"), br, gz);
    // Set even when the file itself is sent, because the same URL can give another client a
    // compressed body and a cache must keep the two apart.
    if (br || gz) res.set_header("Vary", "Accept-Encoding");
  }
  fs::path sent = encoding.empty() ? *file : fs::path(file->string() + (encoding == "br" ? ".br" : ".gz"));
  std::error_code ec;
  uintmax_t size = fs::file_size(sent, ec);
  auto changed = fs::last_write_time(sent, ec);
  if (ec) {
    res.status = 500;
    res.set_content("cannot read the file\n", "text/plain");
    return;
  }
  char tag[96];
  // The encoding is part of the tag, so the plain file and its compressed copies do not share one.
  // A brotli copy of 4096 bytes gets a tag that starts with 1000 and ends in -br.
  std::snprintf(tag, sizeof tag, "\"%llx-%llx%s%s\"", static_cast<unsigned long long>(size),
                static_cast<unsigned long long>(changed.time_since_epoch().count()), encoding.empty() ? "" : "-",
                encoding.c_str());
  res.set_header("ETag", tag);
  // no-cache still lets the browser store the file, but it must ask again before each use, which
  // the ETag can answer with a 304.
  res.set_header("Cache-Control", IsHashedName(name) ? "public, max-age=31536000, immutable" : "no-cache");
  if (req.get_header_value("If-None-Match") == tag) {
    res.status = 304;
    return;
  }
  // Shared ownership keeps the stream open after this function returns, when the body is sent, and
  // makes the lambda copyable, which an ifstream held by value would not.
  auto in = std::make_shared<std::ifstream>(sent, std::ios::binary);
  if (!*in) {
    res.status = 500;
    res.set_content("cannot read the file\n", "text/plain");
    return;
  }
  // Set only once the file is open, so the plain text of the error above is not labelled as
  // compressed.
  if (!encoding.empty()) res.set_header("Content-Encoding", encoding);
  // A sized provider: cpp-httplib compresses no such answer again.
  res.set_content_provider(size_t(size), TypeOf(name), [in](size_t offset, size_t length, httplib::DataSink& sink) {
    char buf[64 * 1024];
    in->seekg(std::streamoff(offset));
    // One call sends at most 64 KiB and the library calls again with the next offset: 150000 bytes
    // go out as 65536, 65536 and 18928.
    size_t n = std::min(length, sizeof buf);
    in->read(buf, std::streamsize(n));
    // Nothing read, as when the file has become shorter since its size was taken, ends the
    // transfer instead of asking for the same offset again.
    if (in->gcount() <= 0) return false;
    sink.write(buf, size_t(in->gcount()));
    return true;
  });
}

}  // namespace devserver
