// A receipt signed under a known seed, shared by the desktop test and the web build's check, so
// both builds are held to the same bytes. The seed and its public key are RFC 8032's (section
// 7.1, test 1); the signature is the sample's text as `openssl pkeyutl -sign -rawin` signs it,
// the library earlier versions of the game signed with.
#pragma once
#include "services/receipts.h"

namespace known_receipt {

inline constexpr const char* kSeedHex = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
inline constexpr const char* kPublicKeyHex = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
inline constexpr const char* kSignature =
    "kGe5Zn0xYTMrqyvNElMAlD3sFQWRbtzSqcmsv0W+rxVofADzmweYD35vnadHaPBE32nYq8ODB+MM4KAm2n7MCA==";

inline platform::Receipt Sample() {
  platform::Receipt r;
  r.store = "GooglePlay";
  r.transactionId = "T0123456789abcdef";
  r.productId = "tavrinpackkey1";
  r.storeSpecificId = "tavrin_keys10";
  r.payload = "developerPayload";
  r.purchaseDate = "2026-03-01 12:00:00";
  return r;
}

}  // namespace known_receipt
