#pragma once
// The usual forms of characters that input methods type in one form and
// Japanese legacy encodings hold in another: a wave dash typed as U+301C is
// held by Shift_JIS and EUC-JP files as the full-width tilde U+FF5E, and so on.
// A save or fold may write such a character as its usual form instead of "?".
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "encoding/encoder.h"

namespace qv {

struct UsualForm {
  char32_t typed;   // what an input method or another program gives
  char32_t usual;   // what the legacy encodings hold for it
};

// The table, in the order of `typed`.
std::span<const UsualForm> usualForms();

// The usual form of the character, or 0 when the table has none.
char32_t usualFormOf(char32_t typed);

// The text with each character that `encoder` cannot write, and whose usual
// form it can, replaced by that form; every other character as it is.
std::u16string withUsualForms(const ByteEncoder& encoder, std::u16string_view text);

// How many characters of the text `encoder` cannot write but can write in
// their usual form.
std::size_t usualFormCount(const ByteEncoder& encoder, std::u16string_view text);

}  // namespace qv
