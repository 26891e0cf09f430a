// The six decoders, each a plain loop over one byte range that writes UTF-16
// into space reserved up front. No decoder ever writes more code units than it
// reads bytes: a multi-byte sequence gives at most two units for four bytes,
// and every error (U+FFFD) consumes at least one byte.
#include "encoding/decode.h"

#include <cstring>

#include "encoding/jis_index.h"

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv {

namespace {

using u8 = std::uint8_t;
constexpr char16_t kReplacement = 0xFFFD;

// Copies the leading ASCII bytes of [p, end) to w, one code unit each, and
// returns the end of the run. Cells and CSV syntax are mostly ASCII, so this
// is the hot path for most files.
inline const u8* widenAscii(const u8* p, const u8* end, char16_t*& w) {
#if defined(__wasm_simd128__)
  while (end - p >= 16) {
    const v128_t v = wasm_v128_load(p);
    if (wasm_i8x16_bitmask(v)) break;
    wasm_v128_store(w, wasm_u16x8_extend_low_u8x16(v));
    wasm_v128_store(w + 8, wasm_u16x8_extend_high_u8x16(v));
    p += 16;
    w += 16;
  }
#elif defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (_mm_movemask_epi8(v)) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 8), _mm_unpackhi_epi8(v, zero));
    p += 16;
    w += 16;
  }
#endif
  while (p < end && *p < 0x80) *w++ = *p++;
  return p;
}

inline void putCodePoint(char32_t cp, char16_t*& w) {
  if (cp < 0x10000) {
    *w++ = static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    *w++ = static_cast<char16_t>(0xD800 | (cp >> 10));
    *w++ = static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
  }
}

inline bool in(u8 b, u8 lo, u8 hi) { return b >= lo && b <= hi; }

// After an invalid trail byte, an ASCII trail is given back to the stream and
// read again; any other trail is part of the error.
inline const u8* afterBadTrail(const u8* trail) { return *trail < 0x80 ? trail : trail + 1; }

char16_t* decodeUtf8(const u8* p, const u8* end, char16_t* w) {
  if (end - p >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) p += 3;
  while (p < end) {
    const u8 b = *p;
    if (b < 0x80) {
      p = widenAscii(p, end, w);
      continue;
    }
    int need;
    u8 lower = 0x80, upper = 0xBF;
    char32_t cp;
    if (in(b, 0xC2, 0xDF)) {
      need = 1;
      cp = b & 0x1F;
    } else if (in(b, 0xE0, 0xEF)) {
      need = 2;
      if (b == 0xE0) lower = 0xA0;
      if (b == 0xED) upper = 0x9F;
      cp = b & 0x0F;
    } else if (in(b, 0xF0, 0xF4)) {
      need = 3;
      if (b == 0xF0) lower = 0x90;
      if (b == 0xF4) upper = 0x8F;
      cp = b & 0x07;
    } else {
      *w++ = kReplacement;
      ++p;
      continue;
    }
    const u8* q = p + 1;
    for (; need > 0; --need, ++q) {
      if (q == end || !in(*q, lower, upper)) break;
      cp = (cp << 6) | (*q & 0x3F);
      lower = 0x80;
      upper = 0xBF;
    }
    if (need == 0) {
      putCodePoint(cp, w);
    } else {
      // A byte out of range is read again on its own; at the end of the range
      // the unfinished sequence is one error.
      *w++ = kReplacement;
    }
    p = q;
  }
  return w;
}

char16_t* decodeUtf16(const u8* p, const u8* end, char16_t* w, bool bigEndian) {
  const int hi = bigEndian ? 0 : 1, lo = 1 - hi;
  const auto unitAt = [&](const u8* q) { return char16_t(q[hi] << 8 | q[lo]); };
  if (end - p >= 2 && unitAt(p) == 0xFEFF) p += 2;
  while (end - p >= 2) {
    const char16_t cu = unitAt(p);
    p += 2;
    if (cu < 0xD800 || cu > 0xDFFF) {
      *w++ = cu;
    } else if (cu >= 0xDC00) {
      *w++ = kReplacement;
    } else if (end - p < 2) {
      // A lead surrogate with nothing (or one lone byte) after it: one error.
      *w++ = kReplacement;
      return w;
    } else if (const char16_t next = unitAt(p); next >= 0xDC00 && next <= 0xDFFF) {
      *w++ = cu;
      *w++ = next;
      p += 2;
    } else {
      *w++ = kReplacement;  // the next unit is read again by itself
    }
  }
  if (p < end) *w++ = kReplacement;
  return w;
}

// The character of a lead and the byte after it, 0 when they make none.
char16_t shiftJisPair(u8 b, u8 t) {
  if (!isShiftJisTrail(t)) return 0;
  const unsigned pointer = (b - (b < 0xA0 ? 0x81 : 0xC1)) * 188 + t - (t < 0x7F ? 0x40 : 0x41);
  if (pointer >= 8836 && pointer <= 10715) return static_cast<char16_t>(0xE000 - 8836 + pointer);
  return jis::kJis0208[pointer];
}

char16_t* decodeShiftJis(const u8* p, const u8* end, char16_t* w) {
  while (p < end) {
    const u8 b = *p;
    if (b < 0x80) {
      p = widenAscii(p, end, w);
    } else if (b == 0x80) {
      *w++ = 0x80;
      ++p;
    } else if (in(b, 0xA1, 0xDF)) {
      *w++ = static_cast<char16_t>(0xFF61 - 0xA1 + b);
      ++p;
    } else if (in(b, 0x81, 0x9F) || in(b, 0xE0, 0xFC)) {
      if (p + 1 == end) {
        *w++ = kReplacement;
        return w;
      }
      if (const char16_t cp = shiftJisPair(b, p[1])) {
        *w++ = cp;
        p += 2;
        continue;
      }
      *w++ = kReplacement;
      p = afterBadTrail(p + 1);
    } else {
      *w++ = kReplacement;
      ++p;
    }
  }
  return w;
}

char16_t* decodeEucJp(const u8* p, const u8* end, char16_t* w) {
  while (p < end) {
    const u8 b = *p;
    if (b < 0x80) {
      p = widenAscii(p, end, w);
      continue;
    }
    if (b != 0x8E && b != 0x8F && !in(b, 0xA1, 0xFE)) {
      *w++ = kReplacement;
      ++p;
      continue;
    }
    if (p + 1 == end) {
      *w++ = kReplacement;
      return w;
    }
    const u8 t = p[1];
    if (b == 0x8E) {
      if (in(t, 0xA1, 0xDF)) {
        *w++ = static_cast<char16_t>(0xFF61 - 0xA1 + t);
        p += 2;
        continue;
      }
      *w++ = kReplacement;
      p = afterBadTrail(p + 1);
    } else if (b == 0x8F) {
      // JIS X 0212: 8F, then a row and a cell byte.
      if (!in(t, 0xA1, 0xFE)) {
        *w++ = kReplacement;
        p = afterBadTrail(p + 1);
        continue;
      }
      if (p + 2 == end) {
        *w++ = kReplacement;
        return w;
      }
      const u8 c = p[2];
      if (in(c, 0xA1, 0xFE)) {
        if (const char16_t cp = jis::kJis0212[(t - 0xA1) * 94 + c - 0xA1]) {
          *w++ = cp;
          p += 3;
          continue;
        }
      }
      *w++ = kReplacement;
      p = afterBadTrail(p + 2);
    } else {
      if (in(t, 0xA1, 0xFE)) {
        if (const char16_t cp = jis::kJis0208[(b - 0xA1) * 94 + t - 0xA1]) {
          *w++ = cp;
          p += 2;
          continue;
        }
      }
      *w++ = kReplacement;
      p = afterBadTrail(p + 1);
    }
  }
  return w;
}

// The standard's ISO-2022-JP decoder, state for state. Giving bytes back to
// the stream is moving the position back: the bytes given back are always the
// ones just read.
char16_t* decodeIso2022jp(const u8* bytes, std::size_t n, char16_t* w) {
  enum State { Ascii, Roman, Katakana, LeadByte, TrailByte, EscapeStart, Escape };
  State state = Ascii, outputState = Ascii;
  u8 lead = 0;
  bool outputFlag = false;
  std::size_t i = 0;
  for (;;) {
    const bool eos = i == n;
    const u8 b = eos ? 0 : bytes[i];
    switch (state) {
      case Ascii:
      case Roman:
      case Katakana:
      case LeadByte:
        if (eos) return w;
        ++i;
        if (b == 0x1B) {
          state = EscapeStart;
          break;
        }
        outputFlag = false;
        if (state == Ascii) {
          *w++ = (b <= 0x7F && b != 0x0E && b != 0x0F) ? b : kReplacement;
        } else if (state == Roman) {
          *w++ = b == 0x5C ? u'\u00A5' : b == 0x7E ? u'\u203E' : (b <= 0x7F && b != 0x0E && b != 0x0F) ? b : kReplacement;
        } else if (state == Katakana) {
          *w++ = in(b, 0x21, 0x5F) ? static_cast<char16_t>(0xFF61 - 0x21 + b) : kReplacement;
        } else if (in(b, 0x21, 0x7E)) {
          lead = b;
          state = TrailByte;
        } else {
          *w++ = kReplacement;
        }
        break;
      case TrailByte:
        state = LeadByte;
        *w++ = kReplacement;  // replaced below when the pair is a character
        if (eos) break;       // the end is read again in the lead-byte state
        ++i;
        if (b == 0x1B) {
          state = EscapeStart;
        } else if (in(b, 0x21, 0x7E)) {
          if (const char16_t cp = jis::kJis0208[(lead - 0x21) * 94 + b - 0x21]) w[-1] = cp;
        }
        break;
      case EscapeStart:
        if (!eos && (b == 0x24 || b == 0x28)) {
          lead = b;
          state = Escape;
          ++i;
          break;
        }
        outputFlag = false;
        state = outputState;
        *w++ = kReplacement;
        break;
      case Escape: {
        const u8 l = lead;
        lead = 0;
        int next = -1;
        if (!eos) {
          if (l == 0x28 && b == 0x42) next = Ascii;
          else if (l == 0x28 && b == 0x4A) next = Roman;
          else if (l == 0x28 && b == 0x49) next = Katakana;
          else if (l == 0x24 && (b == 0x40 || b == 0x42)) next = LeadByte;
        }
        if (next >= 0) {
          ++i;
          state = outputState = static_cast<State>(next);
          if (outputFlag) *w++ = kReplacement;  // two escapes in a row
          outputFlag = true;
          break;
        }
        --i;  // the lead (just read) and this byte are read again
        outputFlag = false;
        state = outputState;
        *w++ = kReplacement;
        break;
      }
    }
  }
}

char16_t* decodeInto(Encoding encoding, const u8* p, std::size_t n, char16_t* w) {
  switch (encoding) {
    case Encoding::Utf8: return decodeUtf8(p, p + n, w);
    case Encoding::Utf16le: return decodeUtf16(p, p + n, w, false);
    case Encoding::Utf16be: return decodeUtf16(p, p + n, w, true);
    case Encoding::ShiftJis: return decodeShiftJis(p, p + n, w);
    case Encoding::EucJp: return decodeEucJp(p, p + n, w);
    case Encoding::Iso2022jp: return decodeIso2022jp(p, n, w);
  }
  return w;
}

constexpr std::string_view kLabels[] = {"utf-8", "utf-16le", "utf-16be", "shift-jis", "euc-jp", "iso-2022-jp"};

}  // namespace

std::optional<Encoding> encodingForLabel(std::string_view label) {
  for (std::size_t i = 0; i < std::size(kLabels); ++i)
    if (kLabels[i] == label) return static_cast<Encoding>(i);
  return std::nullopt;
}

std::string_view labelOf(Encoding encoding) { return kLabels[static_cast<std::size_t>(encoding)]; }

void decodeAppend(Encoding encoding, ByteView bytes, std::u16string& out) {
  const std::size_t base = out.size();
  out.resize(base + bytes.size());
  char16_t* start = out.data() + base;
  char16_t* end = decodeInto(encoding, bytes.data(), bytes.size(), start);
  out.resize(base + static_cast<std::size_t>(end - start));
}

bool shiftJisPairReads(std::uint8_t lead, std::uint8_t trail) {
  return isShiftJisLead(lead) && shiftJisPair(lead, trail) != 0;
}

std::u16string decode(Encoding encoding, ByteView bytes) {
  std::u16string out;
  decodeAppend(encoding, bytes, out);
  return out;
}

}  // namespace qv
