// The Base64 decoder of old records against a plain reference decoder: both
// must agree on which texts are Base64 and on the bytes they hold, and what the
// reference encoder writes must decode back to the original bytes.

#include <optional>
#include <string>

#include "engine/record/installation_record.h"
#include "fuzz_support.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
  for (int i = 0; i < 64; ++i)
    if (kAlphabet[i] == c) return i;
  return -1;
}

std::string encode(const std::string& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 3; ++k)
      v = (v << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    for (std::size_t k = 0; k < 4; ++k) out += k <= n ? kAlphabet[(v >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

// Groups of four alphabet characters, the last group ending in at most two "=";
// bits left over after the last whole byte are ignored.
std::optional<std::string> reference_decode(const std::string& text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::size_t pad = 0;
    if (last) {
      if (text[i + 3] == '=') ++pad;
      if (pad == 1 && text[i + 2] == '=') ++pad;
    }
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      int s = 0;
      if (k < 4 - pad) {
        s = sextet(text[i + k]);
        if (s < 0) return std::nullopt;
      }
      v = (v << 6) | static_cast<std::uint32_t>(s);
    }
    for (std::size_t k = 0; k < 3 - pad; ++k) out += static_cast<char>((v >> (16 - 8 * k)) & 0xFF);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(velmor::fuzz::as_text(data, size));

  const auto decoded = velmor::decode_base64(text);
  const auto expected = reference_decode(text);
  FUZZ_CHECK(decoded.has_value() == expected.has_value(),
             decoded ? "accepted text that is not Base64" : "refused valid Base64");
  if (decoded) FUZZ_CHECK(*decoded == *expected, "decoded bytes differ from the reference");

  const std::string encoded = encode(text);
  const auto back = velmor::decode_base64(encoded);
  FUZZ_CHECK(back && *back == text, "encoded bytes did not decode back: " + encoded);
  return 0;
}
