/*
 * Makes identifier texts from 16 bytes of OpenSSL's random generator. Both public functions draw
 * new bytes on each call and share the hexadecimal writer; only the punctuation differs.
 */
#include "core/guid.h"

#include <openssl/rand.h>

#include <array>
#include <stdexcept>

namespace torvik {

namespace {

std::array<unsigned char, 16> RandomGuidBytes() {
  std::array<unsigned char, 16> b{};
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) throw std::runtime_error("random source failed");
  // 0xAB becomes 0x4B: the high half is replaced, the low half stays random.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return b;
}

void AppendHex(std::string& out, unsigned char byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out.push_back(kDigits[byte >> 4]);
  out.push_back(kDigits[byte & 0x0F]);
}

}  // namespace

std::string NewGuidString() {
  const auto b = RandomGuidBytes();
  std::string out = "{";
  for (size_t i = 0; i < b.size(); ++i) {
    // Hyphens before these bytes give groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    AppendHex(out, b[i]);
  }
  out.push_back('}');
  return out;
}

std::string CreateToken() {
  std::string out;
  for (const auto byte : RandomGuidBytes()) AppendHex(out, byte);
  return out;
}

}  // namespace torvik
