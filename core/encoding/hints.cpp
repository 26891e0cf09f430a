#include "encoding/hints.h"

#include <algorithm>
#include <cstring>

#include "encoding/decode.h"

namespace qv {

namespace {

bool startsWith(ByteView b, const char* prefix, std::size_t n) {
  return b.size() >= n && std::memcmp(b.data(), prefix, n) == 0;
}

// Formats whose files are often offered to a table editor by mistake:
// spreadsheets, archives, images, documents, databases, programs.
bool binarySignature(ByteView b) {
  static const struct {
    const char* bytes;
    std::size_t n;
  } kSignatures[] = {
      {"PK\x03\x04", 4},        {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8}, {"\x89PNG\r\n\x1A\n", 8},
      {"\xFF\xD8\xFF", 3},      {"GIF87a", 6},  {"GIF89a", 6},           {"%PDF-", 5},
      {"\x1F\x8B", 2},          {"BZh", 3},     {"\xFD" "7zXZ\x00", 6},  {"7z\xBC\xAF\x27\x1C", 6},
      {"\x7F" "ELF", 4},        {"SQLite format 3\x00", 16},             {"Rar!\x1A\x07", 6},
  };
  for (const auto& s : kSignatures)
    if (startsWith(b, s.bytes, s.n)) return true;
  return false;
}

// NUL bytes with other control bytes among them (tab, line breaks, form
// feed and ESC are text), or many control bytes.
bool looksBinary(ByteView sample) {
  if (binarySignature(sample)) return true;
  std::size_t nul = 0, control = 0;
  for (std::uint8_t b : sample) {
    if (b == 0) ++nul;
    else if (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f' && b != 0x1B) ++control;
  }
  const std::size_t odd = nul + control;
  return (nul > 0 && odd * 50 >= sample.size()) || odd * 10 >= sample.size() + 10;
}

// ESC $ @, ESC $ B (JIS X 0208) or ESC $ ( D (JIS X 0212): only ISO-2022-JP writes them.
bool holdsIso2022Escapes(ByteView b) {
  for (std::size_t i = 0; i + 2 < b.size(); ++i) {
    if (b[i] != 0x1B || b[i + 1] != '$') continue;
    if (b[i + 2] == '@' || b[i + 2] == 'B') return true;
    if (b[i + 2] == '(' && i + 3 < b.size() && b[i + 3] == 'D') return true;
  }
  return false;
}

// The sample up to its last line break, so that no character is cut.
ByteView wholeLines(ByteView b, bool whole) {
  if (whole) return b;
  std::size_t n = b.size();
  while (n > 0 && b[n - 1] != '\n' && b[n - 1] != '\r') --n;
  return b.first(n);
}

// EUC-JP text read as Shift_JIS comes out as half-width katakana (every lead
// byte A1–DF is one) where it does not fail; Shift_JIS text read as EUC-JP
// fails at its first hiragana (lead 82, 83). So: the bytes read as EUC-JP
// with no error and with two-byte characters, and as Shift_JIS with errors
// or with half-width katakana for most of what is not ASCII.
bool readsBetterAsEucJp(ByteView sample) {
  const std::u16string euc = decode(Encoding::EucJp, sample);
  std::size_t eucWide = 0;
  for (char16_t ch : euc) {
    if (ch == 0xFFFD) return false;
    eucWide += ch >= 0x80;
  }
  if (eucWide == 0) return false;
  const std::u16string sjis = decode(Encoding::ShiftJis, sample);
  std::size_t errors = 0, halfKana = 0, wide = 0;
  for (char16_t ch : sjis) {
    errors += ch == 0xFFFD;
    halfKana += ch >= 0xFF61 && ch <= 0xFF9F;
    wide += ch >= 0x80;
  }
  return errors > 0 || halfKana * 2 > wide;
}

}  // namespace

OpenHints openHints(ByteView bytes, const EncodingInfo& enc, bool manual) {
  OpenHints hints;
  const bool whole = bytes.size() <= kHintSampleBytes;
  const ByteView sample = bytes.first(std::min(bytes.size(), kHintSampleBytes));
  hints.binary = enc.bom == 0 && looksBinary(sample);
  if (manual || hints.binary || enc.bom != 0) return hints;
  const ByteView lines = wholeLines(sample, whole);
  if (holdsIso2022Escapes(lines)) hints.reopenAs = "iso-2022-jp";
  else if (enc.name == "shift-jis" && readsBetterAsEucJp(lines)) hints.reopenAs = "euc-jp";
  return hints;
}

}  // namespace qv
