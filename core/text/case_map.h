#pragma once
// Letter case for find and replace, independent of any locale.
//
// Lower case is the Unicode default full lower-case mapping: code point by
// code point, with the mappings to several code points (U+0130 becomes i and a
// combining dot) and the final-sigma rule (a capital sigma at the end of a
// word becomes the final form). Lone surrogates stay as they are.
//
// The upper-case form is what a case-insensitive literal match compares, one
// UTF-16 code unit at a time: the full upper-case mapping when that is one
// code unit, except that a non-ASCII character never compares as an ASCII
// one (so ſ does not match s); otherwise the code unit itself.
#include <string>
#include <string_view>

namespace qv {

void appendLower(std::u16string_view text, std::u16string& out);
std::u16string toLower(std::u16string_view text);

char16_t upperUnit(char16_t u);

}  // namespace qv
