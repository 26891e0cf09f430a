#pragma once
// Decoders that behave as those of the WHATWG Encoding Standard, in replacement
// mode and with its byte-order-mark handling. Every call decodes one byte range
// by itself, from the decoder's initial state.
#include <cstdint>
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

// Shift_JIS as the decoder pairs its bytes: a lead byte (81-9F, E0-FC) and
// the byte after it read as one character when that byte is in the second
// byte's range (40-7E, 80-FC) and the pair has a character; otherwise the
// lead reads as a replacement character and an ASCII byte after it is read
// again on its own.
inline bool isShiftJisLead(std::uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
inline bool isShiftJisTrail(std::uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }
// Whether a lead and the byte after it read as one character.
bool shiftJisPairReads(std::uint8_t lead, std::uint8_t trail);

}  // namespace qv
