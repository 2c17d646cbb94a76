// The store page and the support ticket page: static operations without state. The support
// address carries the player's language and a cleaned, escaped description of the device.
#pragma once
#include <string>

class Special {
 public:
  // Opens the support ticket page in the in-app browser.
  static void ContactUs();
  // Opens the app's store page with the system's address opener (which leaves the app).
  static void RateUs();

 private:
  friend struct SpecialTestAccess;
  static std::string MyEscapeURL(const std::string& url);
};

// The platform's native review prompt. Only iOS has one; here it does nothing.
class iOSReviewRequest {
 public:
  static void Request() {}
};
