#pragma once
// Opening a file as a document, with the window's refusals and messages.
#include <memory>
#include <optional>
#include <string>

#include "document/csv_document.h"
#include "io/fd.h"

namespace qv::cli {

// The file's bytes, whole. Throws Refused with "ファイルを開けませんでした:…".
// With `file`, a regular file's bytes are read where the system keeps them
// and *file is left holding the file open, so that its stretches can be
// copied by the system; otherwise it stays empty.
SharedBytes readWhole(const std::string& path, io::Fd* file = nullptr);

// The file as a document, its encoding detected or the label given, its
// delimiter detected or the one given (a single ASCII character, or tab,
// comma, semicolon, pipe; UsageError for anything else). Throws Refused when
// it cannot be read or held, or starts with a UTF-16 byte-order mark and no
// label was given (rows of UTF-16 are not indexed).
std::unique_ptr<CsvDocument> load(const std::string& path, const std::optional<std::string>& encoding,
                                  io::Fd* file = nullptr, const std::optional<std::string>& delimiter = std::nullopt,
                                  std::optional<std::uint8_t> expectedDelimiter = std::nullopt);
// load for a command that writes the document back: also refused for UTF-16,
// whose rows the indexer cannot read and into which an edit would write
// single bytes.
std::unique_ptr<CsvDocument> loadForWrite(const std::string& path, const std::optional<std::string>& encoding,
                                          io::Fd* file = nullptr,
                                          const std::optional<std::string>& delimiter = std::nullopt);

// A label as the user gives it, as the decoders name it: without regard to
// case, and with the names the tool prints ("UTF-8", "Shift_JIS", "EUC-JP").
std::string decoderLabel(const std::string& given);

// The delimiter an option names; UsageError when it names none.
std::uint8_t delimiterOption(const std::string& text);

}  // namespace qv::cli
