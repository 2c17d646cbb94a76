// The same-origin and host check of the studio's routes.
#include "same_origin.h"

#include <string>

namespace devserver {

ForeignRequest CheckSameOrigin(const httplib::Request& req) {
  const std::string host = req.get_header_value("Host");
  if (host.rfind("127.0.0.1:", 0) != 0 && host.rfind("localhost:", 0) != 0) return ForeignRequest::Host;
  if (req.has_header("Origin") && req.get_header_value("Origin") != "http://" + host) return ForeignRequest::Origin;
  return ForeignRequest::None;
}

}  // namespace devserver
