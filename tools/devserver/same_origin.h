// The check that a request comes from one of the server's own pages on its loopback address,
// shared by every route a page of another site must not reach: the level editor, the fault
// switches, the session listing and the dashboard.
#pragma once

#include <httplib.h>

namespace devserver {

enum class ForeignRequest { None, Host, Origin };

// The server listens on 127.0.0.1 only, but a page of any site open in the designer's browser
// can still send to it. `Host` when the Host is not the loopback address with a port (a name
// rebound to it), `Origin` when the request names another origin than the server's own.
ForeignRequest CheckSameOrigin(const httplib::Request& req);

}  // namespace devserver
