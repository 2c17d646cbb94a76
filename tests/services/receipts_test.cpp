// Receipt signatures: a signed receipt holds under its key in hex and base64, and any change to
// a field, the signature or the key makes it fail; key texts that are not 32 bytes are refused.
// Ed25519 is deterministic, so a known seed gives known keys and signatures: RFC 8032's public
// key, and a receipt's signature made by OpenSSL, which earlier versions of the game signed
// with, so their key files and receipts still hold.
#include <gtest/gtest.h>

#include "services/receipts.h"
#include "support/known_receipt.h"

using known_receipt::Sample;

TEST(Receipts, ASignedReceiptHoldsAndAnyChangeBreaksIt) {
  auto seed = platform::NewPrivateSeed();
  auto pub = platform::PublicKeyOf(seed);
  ASSERT_EQ(pub.size(), 32u);
  platform::Receipt r = Sample();
  ASSERT_TRUE(platform::SignReceipt(r, seed));
  EXPECT_TRUE(platform::VerifyReceipt(r, platform::ToHex(pub)));
  EXPECT_TRUE(platform::VerifyReceipt(r, " " + platform::ToBase64(pub) + "\n"));

  using Edit = void (*)(platform::Receipt&);
  for (Edit edit : std::initializer_list<Edit>{
           [](platform::Receipt& x) { x.productId = "tavrinpackkey3"; },
           [](platform::Receipt& x) { x.transactionId += "0"; },
           [](platform::Receipt& x) { x.store = "AppleAppStore"; },
           [](platform::Receipt& x) { x.purchaseDate = "2026-03-01 12:00:01"; },
           // moving a character from one field to the next keeps the joined text the same
           [](platform::Receipt& x) {
             x.storeSpecificId = "tavrin_keys1";
             x.payload = "0developerPayload";
           },
           [](platform::Receipt& x) { x.signature[5] = x.signature[5] == 'A' ? 'B' : 'A'; },
           [](platform::Receipt& x) { x.signature = ""; }, [](platform::Receipt& x) { x.signature = "not base64!"; }}) {
    platform::Receipt changed = r;
    edit(changed);
    EXPECT_FALSE(platform::VerifyReceipt(changed, platform::ToHex(pub)));
  }
  auto otherPub = platform::PublicKeyOf(platform::NewPrivateSeed());
  for (const std::string& key :
       {platform::ToHex(otherPub), std::string(), std::string("zz"), platform::ToHex(pub).substr(2)})
    EXPECT_FALSE(platform::VerifyReceipt(r, key)) << key;
}

TEST(Receipts, KeyTextsAreThirtyTwoBytesInHexOrBase64) {
  std::vector<unsigned char> bytes(32);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 1);
  EXPECT_EQ(platform::DecodeKey(platform::ToHex(bytes)), bytes);
  EXPECT_EQ(platform::DecodeKey(platform::ToBase64(bytes)), bytes);
  for (const char* bad :
       {"", "00", "AAAA", "====", "AB=C", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdeg"})
    EXPECT_FALSE(platform::DecodeKey(bad).has_value()) << bad;
  // base64 padding of one and two bytes reads back
  for (size_t n : {1u, 2u, 3u, 4u}) {
    std::vector<unsigned char> v(bytes.begin(), bytes.begin() + n);
    EXPECT_EQ(platform::FromBase64(platform::ToBase64(v)), v) << n;
  }
  EXPECT_TRUE(platform::PublicKeyOf({1, 2, 3}).empty());
}

TEST(Receipts, AKnownSeedGivesTheKnownKeyAndSignature) {
  auto seed = platform::DecodeKey(known_receipt::kSeedHex);
  ASSERT_TRUE(seed.has_value());
  EXPECT_EQ(platform::ToHex(platform::PublicKeyOf(*seed)), known_receipt::kPublicKeyHex);
  const std::string known = known_receipt::kSignature;
  platform::Receipt r = Sample();
  ASSERT_TRUE(platform::SignReceipt(r, *seed));
  EXPECT_EQ(r.signature, known);
  platform::Receipt stored = Sample();
  stored.signature = known;
  EXPECT_TRUE(platform::VerifyReceipt(stored, known_receipt::kPublicKeyHex));
  // Seeds of another length sign nothing.
  platform::Receipt unsigned_ = Sample();
  for (size_t n : {0u, 31u, 33u, 64u}) {
    EXPECT_FALSE(platform::SignReceipt(unsigned_, std::vector<unsigned char>(n, 7))) << n;
    EXPECT_TRUE(unsigned_.signature.empty()) << n;
  }
  // Fresh seeds differ (the random source works).
  EXPECT_NE(platform::NewPrivateSeed(), platform::NewPrivateSeed());
}
