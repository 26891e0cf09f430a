/*
 * Splits a JSON object's text into keys and undecoded value texts in one pass, then decodes a
 * value when a getter asks for it. The constructor walks the text with the skip helpers and stores
 * views into it, so the caller's buffer must outlive the object. The typed getters fetch a value's
 * text through value() and parse just that piece. Malformed text does not throw in the
 * constructor; it leaves a flag unset, and the next typed getter throws ArgError.
 */
#include "commands/args.h"

#include <nlohmann/json.hpp>

namespace qv::host {

namespace {

using nlohmann::json;

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

const char* skipSpace(const char* p, const char* end) {
  while (p != end && isSpace(*p)) ++p;
  return p;
}

// The end of the JSON string starting at p (on its opening quote), or null.
const char* skipString(const char* p, const char* end) {
  for (++p; p != end; ++p) {
    if (*p == '\\') {
      // A backslash takes the next character with it, so the inner quote of "a\"b" does not end
      // the string.
      if (++p == end) return nullptr;
    } else if (*p == '"') {
      return p + 1;
    }
  }
  return nullptr;
}

// The end of the JSON value starting at p, or null. Only the structure is
// followed here; a value is checked in full when it is decoded.
const char* skipValue(const char* p, const char* end) {
  if (p == end) return nullptr;
  if (*p == '"') return skipString(p, end);
  if (*p == '[' || *p == '{') {
    int depth = 0;
    // Brackets and braces share one counter, so [1} passes as a value here and fails when it is
    // decoded.
    for (; p != end; ++p) {
      // Runs of digits, commas, signs and points, the body of a byte array.
      while (p != end && static_cast<unsigned char>(*p - ',') <= '9' - ',') ++p;
      if (p == end) break;
      const char c = *p;
      if (c == '"') {
        p = skipString(p, end);
        if (!p) return nullptr;
        // Back onto the closing quote, because the loop's own step moves past it.
        --p;
      } else if (c == '[' || c == '{') {
        ++depth;
      } else if (c == ']' || c == '}') {
        if (--depth == 0) return p + 1;
      }
    }
    return nullptr;
  }
  const char* start = p;
  while (p != end && !isSpace(*p) && *p != ',' && *p != '}' && *p != ']') ++p;
  // Nothing consumed means the value is missing, as in {"a":}.
  return p == start ? nullptr : p;
}

// How serde-style messages name a JSON value.
std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean `" + v.dump() + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::string: return "string " + v.dump();
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

json parseOrDiscard(std::string_view text) { return json::parse(text, nullptr, /*allow_exceptions=*/false); }

// Why a value is not an array of byte values, naming the first bad element.
std::string byteArrayFault(std::string_view text) {
  const json v = parseOrDiscard(text);
  if (v.is_discarded()) return "the value is not valid JSON";
  if (!v.is_array()) return "invalid type: " + describe(v) + ", expected a sequence";
  for (const json& e : v) {
    if (e.is_number_unsigned() && e.get<std::uint64_t>() <= 255) continue;
    // Unsigned numbers count as integers too, so both 256 and -1 end here, while 1.5 falls through
    // to the type message.
    if (e.is_number_integer()) return "invalid value: " + describe(e) + ", expected u8";
    return "invalid type: " + describe(e) + ", expected u8";
  }
  return "the value is not valid JSON";
}

}  // namespace

Args::Args(std::string_view command, std::string_view text) : command_(command) {
  const char* p = skipSpace(text.data(), text.data() + text.size());
  const char* const end = text.data() + text.size();
  // The flag keeps its default of true, so a later lookup reports a missing key and not a
  // malformed object.
  if (p == end) return;  // no arguments at all
  // Cleared first, so that a bare return below rejects the whole object, even with some pairs
  // already stored.
  wellFormed_ = false;
  if (*p != '{') return;
  p = skipSpace(p + 1, end);
  if (p != end && *p == '}') {
    wellFormed_ = skipSpace(p + 1, end) == end;
    return;
  }
  for (;;) {
    // After a comma this also turns down a trailing one: in {"a":1,} p is on the brace here.
    if (p == end || *p != '"') return;
    const char* keyEnd = skipString(p, end);
    if (!keyEnd) return;
    std::string key(p + 1, keyEnd - 1);
    if (key.find('\\') != std::string::npos) {
      const json k = parseOrDiscard(std::string_view(p, static_cast<std::size_t>(keyEnd - p)));
      if (!k.is_string()) return;
      key = k.get<std::string>();
    }
    p = skipSpace(keyEnd, end);
    if (p == end || *p != ':') return;
    p = skipSpace(p + 1, end);
    const char* valueEnd = skipValue(p, end);
    if (!valueEnd) return;
    values_.emplace_back(std::move(key), std::string_view(p, static_cast<std::size_t>(valueEnd - p)));
    p = skipSpace(valueEnd, end);
    if (p == end) return;
    if (*p == '}') break;
    if (*p != ',') return;
    p = skipSpace(p + 1, end);
  }
  // p is on the closing brace; anything but whitespace after it makes the object malformed.
  wellFormed_ = skipSpace(p + 1, end) == end;
}

std::string_view Args::value(std::string_view key) const {
  if (!wellFormed_) fail(key, "the arguments are not a JSON object");
  // The last of repeated keys counts, as in JSON.parse.
  for (auto it = values_.rbegin(); it != values_.rend(); ++it)
    if (it->first == key) return it->second;
  fail(key, "command " + command_ + " missing required key " + std::string(key));
}

void Args::fail(std::string_view key, const std::string& reason) const {
  throw ArgError{"invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + reason};
}

std::string Args::text(std::string_view key) const {
  const json v = parseOrDiscard(value(key));
  if (v.is_discarded()) fail(key, "the value is not valid JSON");
  if (!v.is_string()) fail(key, "invalid type: " + describe(v) + ", expected a string");
  return v.get<std::string>();
}

ParsedBytes Args::bytes(std::string_view key) const {
  const std::string_view text = value(key);
  auto parsed = parseJsonByteArray(text);
  // The general JSON parser sees the array only on this failure path, to word the message.
  if (!parsed || parsed->length != text.size()) fail(key, byteArrayFault(text));
  return std::move(*parsed);
}

std::uint64_t Args::count(std::string_view key) const {
  const json v = parseOrDiscard(value(key));
  // Up to 2^53 a double, the page's number type, holds each whole number exactly. Negative numbers
  // and 1.0 are not stored as unsigned, so they fail too.
  if (!v.is_number_unsigned() || v.get<std::uint64_t>() > (std::uint64_t{1} << 53))
    fail(key, "invalid value: " + (v.is_discarded() ? std::string("not JSON") : describe(v)) + ", expected a count");
  return v.get<std::uint64_t>();
}

bool Args::has(std::string_view key) const {
  // Malformed arguments give false here without throwing; a key whose value is null counts as
  // present.
  if (!wellFormed_) return false;
  for (const auto& [k, v] : values_)
    if (k == key) return true;
  return false;
}

}  // namespace qv::host
