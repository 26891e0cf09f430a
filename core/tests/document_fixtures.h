/*
 * Builds shared byte buffers and opened documents from strings, and turns buffers back into
 * strings for comparison.
 */
#pragma once
// Documents made from literal bytes, for the document tests.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "document/csv_document.h"

namespace qv {

// The length comes from s.size(), so NUL bytes within s are kept.
inline SharedBytes bytesOf(const std::string& s) {
  return std::make_shared<const ByteBuffer>(
      ByteBuffer::copyOf(ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size())));
}

inline std::string text(const SharedBytes& b) { return std::string(b->view().begin(), b->view().end()); }
inline std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

inline std::unique_ptr<CsvDocument> openText(const std::string& s,
                                             std::optional<std::string> manual = std::nullopt) {
  auto doc = CsvDocument::open(bytesOf(s), "t.csv", std::move(manual));
  // A failed open is recorded as a test failure, but the null pointer is still returned.
  EXPECT_TRUE(doc);
  return doc;
}

}  // namespace qv
