// The HTTP client of the web build: the browser's own fetch (through emscripten), moved along
// by Poll() each frame like the desktop's. The browser enforces its own rules on top (the
// page's origin and the server's CORS answers; HTTPS checked by the browser).
#pragma once
#include <memory>

#include "services/http.h"

namespace platform {

std::unique_ptr<Http> MakeFetchHttp();

}  // namespace platform
