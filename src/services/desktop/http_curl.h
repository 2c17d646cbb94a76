// HTTP through libcurl's multi interface, polled each frame: the desktop's adapter behind Http.
#pragma once
#include <memory>

#include "services/http.h"

namespace platform {

std::unique_ptr<Http> MakeCurlHttp();

}  // namespace platform
