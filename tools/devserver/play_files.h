// The game's web build at /play: each file of the page folder with its type, the stored
// gzip or brotli copy that the client accepts, and caching that lets a browser keep the files
// named by their content's hash for good and ask again for the page itself.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <httplib.h>

namespace devserver {

// The stored copy to send for an Accept-Encoding header: "br", "gzip" or "" (the file itself).
// Brotli first, then gzip, each only when it is accepted (a q of 0 refuses it; * stands for both)
// and stored.
std::string PickEncoding(std::string_view acceptEncoding, bool haveBrotli, bool haveGzip);

// Whether a file's name carries its content's hash (tavrin.0123456789ab.wasm): such a file
// never changes under its name.
bool IsHashedName(std::string_view name);

// One answer of the page folder `root` (canonical) for the path below /play/ ("" is the page,
// index.html): 404 for a name that is not a plain file of that folder, 304 for a copy the
// client holds (If-None-Match), else the file or its stored compressed copy, with
// Content-Type, Content-Encoding, Vary, ETag and Cache-Control.
void ServePlayFile(const std::filesystem::path& root, std::string_view name, const httplib::Request& req,
                   httplib::Response& res);

}  // namespace devserver
