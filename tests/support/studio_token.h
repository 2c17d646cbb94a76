// The studio token that the tests' dev servers ask for on the studio's pages, and the header
// that shows it.
#pragma once

#include <string>

#include <httplib.h>

// Made up once per test program and put in this process's environment (TAVRIN_STUDIO_TOKEN),
// which every dev server the tests start inherits.
const std::string& StudioToken();

// Makes `client` show the token on every request.
void ShowStudioToken(httplib::Client& client);
