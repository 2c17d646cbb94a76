// Signed purchase receipts: Ed25519 keys, signing (the store's side) and checking (the
// game's side, before anything is granted). Keys are 32 raw bytes, written as hex or base64.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "services/purchasing.h"

namespace platform {

// True only when `receipt.signature` is a valid signature of `receipt.SignedText()` under
// `publicKey` (hex or base64 of the 32-byte key). A missing or malformed key fails.
bool VerifyReceipt(const Receipt& receipt, const std::string& publicKey);

// Fills `receipt.signature` with the signature under the private seed; false when the seed
// is not 32 bytes or signing fails.
bool SignReceipt(Receipt& receipt, const std::vector<unsigned char>& privateSeed);

// 32 random bytes for a new private key.
std::vector<unsigned char> NewPrivateSeed();
// The public key (32 bytes) of a private seed; empty when the seed is unusable.
std::vector<unsigned char> PublicKeyOf(const std::vector<unsigned char>& privateSeed);

// Key text: 64 hex digits or standard base64 of 32 bytes, white space around allowed.
std::optional<std::vector<unsigned char>> DecodeKey(const std::string& text);
std::string ToHex(const std::vector<unsigned char>& bytes);
std::string ToBase64(const std::vector<unsigned char>& bytes);
std::optional<std::vector<unsigned char>> FromBase64(const std::string& text);

}  // namespace platform
