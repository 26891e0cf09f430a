#pragma once
// The Unicode default lower-case mapping, independent of locale: what
// String.prototype.toLowerCase gives, capital sigma's final form included.
#include <string>
#include <string_view>

namespace qv {

// Appends the lower case of UTF-16 text to out; lone surrogates stay as they are.
void appendLowerCase(std::u16string_view text, std::u16string& out);
std::u16string lowerCase(std::u16string_view text);

}  // namespace qv
