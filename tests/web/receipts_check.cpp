// Runs in node after the web build: the receipts' Ed25519 signatures as the WebAssembly build of
// the crypto library makes them. A known seed (RFC 8032, test 1) gives its known public key and
// the same signature of a receipt as the desktop build (pinned in receipts_test.cpp); a changed
// receipt fails; fresh seeds come from the runtime's random source. Exit status 0 only when
// every check holds.
#include <cstdio>
#include <string>

#include "services/receipts.h"

namespace {

int failures = 0;
void Expect(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
  if (!ok) ++failures;
}

}  // namespace

int main() {
  const std::string pub = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
  auto seed = platform::DecodeKey("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  Expect(seed.has_value(), "the seed reads");
  if (!seed) return 1;
  Expect(platform::ToHex(platform::PublicKeyOf(*seed)) == pub, "the public key of the known seed");
  platform::Receipt r;
  r.store = "GooglePlay";
  r.transactionId = "T0123456789abcdef";
  r.productId = "tavrinpackkey1";
  r.storeSpecificId = "tavrin_keys10";
  r.payload = "developerPayload";
  r.purchaseDate = "2026-03-01 12:00:00";
  Expect(platform::SignReceipt(r, *seed), "signing");
  Expect(r.signature == "kGe5Zn0xYTMrqyvNElMAlD3sFQWRbtzSqcmsv0W+rxVofADzmweYD35vnadHaPBE32nYq8ODB+MM4KAm2n7MCA==",
         "the known signature");
  Expect(platform::VerifyReceipt(r, pub), "the receipt holds");
  platform::Receipt changed = r;
  changed.productId = "tavrinpackkey3";
  Expect(!platform::VerifyReceipt(changed, pub), "a changed receipt fails");
  auto a = platform::NewPrivateSeed(), b = platform::NewPrivateSeed();
  Expect(a.size() == 32 && a != b, "fresh seeds are random");
  return failures == 0 ? 0 : 1;
}
