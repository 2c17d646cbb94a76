// A studio token for the tests' dev servers.
#include "support/studio_token.h"

#include <cstdlib>
#include <random>

// Makes the token on first use and keeps it in a static, so the environment and the clients passed
// to ShowStudioToken agree on one value.
const std::string& StudioToken() {
  static const std::string token = [] {
    std::random_device random;
    std::string made = "test-studio-";
    for (int i = 0; i < 4; ++i) made += std::to_string(random());
    setenv("TAVRIN_STUDIO_TOKEN", made.c_str(), 1);
    return made;
  }();
  return token;
}

void ShowStudioToken(httplib::Client& client) { client.set_bearer_token_auth(StudioToken()); }
