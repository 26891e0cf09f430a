#pragma once
// Decoders that behave as those of the WHATWG Encoding Standard, in replacement
// mode and with its byte-order-mark handling. Every call decodes one byte range
// by itself, from the decoder's initial state.
#include <optional>
#include <string>
#include <string_view>

#include "bytes.h"

namespace qv {

enum class Encoding { Utf8, Utf16le, Utf16be, ShiftJis, EucJp, Iso2022jp };

// "utf-8", "utf-16le", "utf-16be", "shift-jis", "euc-jp", "iso-2022-jp".
std::optional<Encoding> encodingForLabel(std::string_view label);
std::string_view labelOf(Encoding encoding);

// Appends the UTF-16 text of the bytes to out.
void decodeAppend(Encoding encoding, ByteView bytes, std::u16string& out);
std::u16string decode(Encoding encoding, ByteView bytes);

}  // namespace qv
