/*
 * Turns a requested path into the bytes and content type to serve. lookupAsset derives a key from
 * the path, scans the table for the first exact match and decompresses that entry afresh on each
 * call. Nothing is cached, so the result owns its body.
 */
#include "assets/assets.h"

#include <brotli/decode.h>

namespace qv::host {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // An escape needs two more characters: "%2F" gives 2 * 16 + 15 = 47, a slash. A cut-off or
    // non-hex one stays as literal text.
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::string assetKeyForPath(std::string_view requestPath) {
  std::string key = percentDecode(requestPath);
  // Runs after decoding, so "%2Fa.js" loses its slash too; only one is dropped, and "//a.js"
  // becomes "/a.js".
  if (!key.empty() && key.front() == '/') key.erase(0, 1);
  if (key.empty()) key = "index.html";
  return key;
}

std::string_view contentTypeFor(std::string_view key) {
  if (endsWith(key, ".html")) return "text/html";
  if (endsWith(key, ".js") || endsWith(key, ".mjs")) return "text/javascript";
  if (endsWith(key, ".css")) return "text/css";
  if (endsWith(key, ".wasm")) return "application/wasm";
  if (endsWith(key, ".pdf")) return "application/pdf";
  if (endsWith(key, ".svg")) return "image/svg+xml";
  if (endsWith(key, ".png")) return "image/png";
  return "application/octet-stream";
}

std::optional<ServedAsset> lookupAsset(std::string_view requestPath,
                                       std::span<const EmbeddedAsset> table) {
  const std::string key = assetKeyForPath(requestPath);
  for (const EmbeddedAsset& a : table) {
    if (a.key != key) continue;
    std::string body(a.plainSize, '\0');
    // Passed in as the room in body, handed back as the bytes written: a longer stream fails to
    // decode, a shorter one fails the size comparison.
    std::size_t decoded = body.size();
    const auto result = BrotliDecoderDecompress(
        a.compressedSize, a.compressed, &decoded, reinterpret_cast<std::uint8_t*>(body.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != a.plainSize) return std::nullopt;
    // The content type views a string literal, so it outlives the local key.
    return ServedAsset{std::move(body), contentTypeFor(key)};
  }
  return std::nullopt;
}

}  // namespace qv::host
