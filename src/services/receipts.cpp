// Ed25519 receipt signatures through libsodium, and the key texts (hex, base64).
#include "services/receipts.h"

#include <sodium.h>

#include <cctype>

namespace platform {

namespace {

constexpr size_t kKeyBytes = 32;
constexpr size_t kSignatureBytes = 64;
// The lengths checked at run time below are these constants. libsodium reads and writes fixed
// sizes through bare pointers, so a mismatch with its own sizes must stop the build.
static_assert(crypto_sign_SEEDBYTES == kKeyBytes && crypto_sign_PUBLICKEYBYTES == kKeyBytes &&
              crypto_sign_BYTES == kSignatureBytes);

// libsodium is initialised once, before its first use (it picks its random source there);
// later calls only read the result.
bool SodiumReady() {
  // sodium_init returns 0 the first time, 1 when already initialised and -1 on failure, so both
  // non-negative results count as ready. A failure is kept too: it is not tried again in this
  // process.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The key pair of a 32-byte seed: the public key and libsodium's 64-byte secret key (seed and
// public key). False when the seed has another length.
bool KeyPair(const std::vector<unsigned char>& seed, unsigned char (&pub)[crypto_sign_PUBLICKEYBYTES],
             unsigned char (&secret)[crypto_sign_SECRETKEYBYTES]) {
  if (seed.size() != kKeyBytes || !SodiumReady()) return false;
  return crypto_sign_seed_keypair(pub, secret, seed.data()) == 0;
}

std::string Trim(const std::string& s) {
  // The range [b, e) shrinks from both ends; a text of white space alone ends with b == e and
  // gives an empty string. The casts matter because isspace is undefined for negative char values.
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The length in front keeps field borders unambiguous: "ab" and "c" give "2:ab1:c", while "a" and
// "bc" give "1:a2:bc". Without it both pairs would be signed as the same text. An empty field
// still adds "0:".
void AppendField(std::string& out, const std::string& field) {
  out += std::to_string(field.size());
  out += ':';
  out += field;
}

}  // namespace

// Signing and checking both build their bytes here, so a change to the first line, the fields or
// their order makes every signature made before it fail. The signature field itself is not part of
// the text.
std::string Receipt::SignedText() const {
  std::string out = "tavrin-receipt-1\n";
  for (const std::string* f : {&store, &transactionId, &productId, &storeSpecificId, &payload, &purchaseDate})
    AppendField(out, *f);
  return out;
}

bool VerifyReceipt(const Receipt& receipt, const std::string& publicKey) {
  auto key = DecodeKey(publicKey);
  auto signature = FromBase64(receipt.signature);
  // The signature length must be checked before the call below, which takes no length and reads 64
  // bytes from the pointer. DecodeKey has already ensured 32 bytes for the key.
  if (!key || !signature || signature->size() != kSignatureBytes || !SodiumReady()) return false;
  std::string text = receipt.SignedText();
  return crypto_sign_verify_detached(signature->data(), reinterpret_cast<const unsigned char*>(text.data()),
                                     text.size(), key->data()) == 0;
}

bool SignReceipt(Receipt& receipt, const std::vector<unsigned char>& privateSeed) {
  unsigned char pub[crypto_sign_PUBLICKEYBYTES], secret[crypto_sign_SECRETKEYBYTES];
  if (!KeyPair(privateSeed, pub, secret)) return false;
  std::string text = receipt.SignedText();
  std::vector<unsigned char> signature(kSignatureBytes);
  unsigned long long length = 0;
  bool ok = crypto_sign_detached(signature.data(), &length, reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size(), secret) == 0 &&
            length == kSignatureBytes;
  // The secret key is wiped before the result is looked at, so both exits below leave no copy on
  // the stack. sodium_memzero is used because a plain memset of a dying array may be optimised
  // away.
  sodium_memzero(secret, sizeof secret);
  // A failure leaves the receipt's earlier signature as it was.
  if (!ok) return false;
  receipt.signature = ToBase64(signature);
  return true;
}

std::vector<unsigned char> NewPrivateSeed() {
  // An empty seed is the sign of failure; KeyPair refuses it by its length, so SignReceipt then
  // returns false.
  if (!SodiumReady()) return {};
  std::vector<unsigned char> seed(kKeyBytes);
  randombytes_buf(seed.data(), seed.size());
  return seed;
}

std::vector<unsigned char> PublicKeyOf(const std::vector<unsigned char>& privateSeed) {
  unsigned char pub[crypto_sign_PUBLICKEYBYTES], secret[crypto_sign_SECRETKEYBYTES];
  if (!KeyPair(privateSeed, pub, secret)) return {};
  sodium_memzero(secret, sizeof secret);
  return std::vector<unsigned char>(pub, pub + sizeof pub);
}

std::optional<std::vector<unsigned char>> DecodeKey(const std::string& text) {
  std::string t = Trim(text);
  // The two forms cannot be confused: 32 bytes take 44 characters in base64, and 64 base64
  // characters decode to at least 46 bytes. A 64-character text with a non-hex digit therefore
  // falls through and is refused by the size check.
  if (t.size() == 2 * kKeyBytes) {
    std::vector<unsigned char> out;
    bool hex = true;
    for (size_t i = 0; i < t.size() && hex; i += 2) {
      int hi = HexValue(t[i]), lo = HexValue(t[i + 1]);
      // After a bad digit the byte pushed below is meaningless, but the loop stops and `out` is
      // dropped.
      hex = hi >= 0 && lo >= 0;
      out.push_back(static_cast<unsigned char>(hi * 16 + lo));
    }
    if (hex) return out;
  }
  auto bytes = FromBase64(t);
  if (bytes && bytes->size() == kKeyBytes) return bytes;
  return std::nullopt;
}

std::string ToHex(const std::vector<unsigned char>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::string ToBase64(const std::vector<unsigned char>& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap round for fewer than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // Three bytes become four 6-bit digits, highest first: "Man" is 0x4D616E, which splits into
    // 19, 22, 5, 46 and gives "TWFu".
    unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += alphabet[(v >> s) & 63];
  }
  // One byte left gives two digits and "==", two give three digits and "=": "M" becomes "TQ==" and
  // "Ma" becomes "TWE=".
  if (size_t rest = bytes.size() - i; rest > 0) {
    unsigned v = bytes[i] << 16;
    if (rest == 2) v |= bytes[i + 1] << 8;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += rest == 2 ? alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::vector<unsigned char>> FromBase64(const std::string& text) {
  std::string t = Trim(text);
  // Unpadded text is refused here. Empty text passes and decodes to an empty vector, not nullopt,
  // so callers that need a certain length check it themselves.
  if (t.size() % 4 != 0) return std::nullopt;
  std::vector<unsigned char> out;
  for (size_t i = 0; i < t.size(); i += 4) {
    bool last = i + 4 == t.size();
    int pad = 0;
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      char c = t[i + k];
      int d;
      // Padding counts only as the third or fourth character of the last group; anywhere else '='
      // reaches Base64Value and is refused. For "TQ==" v is 0x4D0000 and pad is 2, so only 0x4D is
      // kept.
      if (c == '=' && last && k >= 2) {
        d = 0;
        ++pad;
      } else {
        if (pad > 0) return std::nullopt;  // a digit after padding
        d = Base64Value(c);
        if (d < 0) return std::nullopt;
      }
      v = (v << 6) | unsigned(d);
    }
    out.push_back(static_cast<unsigned char>(v >> 16));
    if (pad < 2) out.push_back(static_cast<unsigned char>((v >> 8) & 255));
    if (pad < 1) out.push_back(static_cast<unsigned char>(v & 255));
  }
  return out;
}

}  // namespace platform
