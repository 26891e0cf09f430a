#pragma once
// Which encoding a file's bytes are in, decided from the bytes alone.
#include <string>

#include "bytes.h"

namespace qv {

struct EncodingInfo {
  std::string name;   // decoder label: "utf-8", "utf-16le", "utf-16be", "shift-jis", ...
  int bom = 0;        // leading byte-order-mark bytes: 0, 2 or 3
  std::string label;  // what the user sees, UTF-8
};

// Byte-order marks first, then a whole-buffer UTF-8 scan with Shift_JIS as the
// only fallback. EUC-JP and ISO-2022-JP are never detected, only chosen.
EncodingInfo detectEncoding(ByteView bytes);

// A manual choice keeps the detected byte-order mark and names the chosen label.
EncodingInfo withManualEncoding(const EncodingInfo& detected, const std::string& label);

// True when the scan of detectEncoding accepts the bytes as UTF-8. It checks lead
// ranges and continuation bits only (overlong forms and surrogates pass).
bool looksLikeUtf8(ByteView bytes);

}  // namespace qv
