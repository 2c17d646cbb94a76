// Runs in node after the web build: the receipts' Ed25519 signatures as the WebAssembly build of
// the crypto library makes them. A known seed (RFC 8032, test 1) gives its known public key and
// the same signature of a receipt as the desktop build (pinned in receipts_test.cpp); a changed
// receipt fails; fresh seeds come from the runtime's random source. Exit status 0 only when
// every check holds.
#include <cstdio>
#include <string>

#include "services/receipts.h"
#include "support/known_receipt.h"

namespace {

int failures = 0;
void Expect(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
  if (!ok) ++failures;
}

}  // namespace

int main() {
  const std::string pub = known_receipt::kPublicKeyHex;
  auto seed = platform::DecodeKey(known_receipt::kSeedHex);
  Expect(seed.has_value(), "the seed reads");
  if (!seed) return 1;
  Expect(platform::ToHex(platform::PublicKeyOf(*seed)) == pub, "the public key of the known seed");
  platform::Receipt r = known_receipt::Sample();
  Expect(platform::SignReceipt(r, *seed), "signing");
  Expect(r.signature == known_receipt::kSignature, "the known signature");
  Expect(platform::VerifyReceipt(r, pub), "the receipt holds");
  platform::Receipt changed = r;
  changed.productId = "tavrinpackkey3";
  Expect(!platform::VerifyReceipt(changed, pub), "a changed receipt fails");
  auto a = platform::NewPrivateSeed(), b = platform::NewPrivateSeed();
  Expect(a.size() == 32 && a != b, "fresh seeds are random");
  return failures == 0 ? 0 : 1;
}
