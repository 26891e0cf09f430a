#pragma once
// Second opinions on an opened file, from a sample of its start: another
// encoding it more likely is, or that it is not text at all. Detection
// itself is not changed by them; the user is told and decides.
#include <string>

#include "bytes.h"
#include "encoding/detect.h"

namespace qv {

struct OpenHints {
  // A label to offer re-opening the file with ("euc-jp", "iso-2022-jp"), or empty.
  std::string reopenAs;
  // NUL and other control bytes, or the signature of a known binary format.
  bool binary = false;
  bool operator==(const OpenHints&) const = default;
};

inline constexpr std::size_t kHintSampleBytes = std::size_t(64) << 10;

// `enc` as detected; `manual`: the user chose the encoding, and is not asked again.
OpenHints openHints(ByteView bytes, const EncodingInfo& enc, bool manual);

}  // namespace qv
