#include "document/csv_document.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace qv {

std::string cellKey(std::size_t row, std::size_t col) {
  char text[48];
  char* at = std::to_chars(text, text + 20, row).ptr;
  *at++ = ',';
  at = std::to_chars(at, text + sizeof text, col).ptr;
  return std::string(text, at);
}

std::unique_ptr<CsvDocument> CsvDocument::open(SharedBytes bytes, std::string fileName,
                                               std::optional<std::string> manualLabel,
                                               OpenFailure* why) {
  const auto fail = [&](OpenFailure failure) -> std::unique_ptr<CsvDocument> {
    if (why) *why = failure;
    return nullptr;
  };
  if (!bytes) bytes = std::make_shared<const ByteBuffer>();
  // Whatever the byte-order mark, a body this long cannot be indexed: say so
  // before scanning gigabytes to detect the encoding.
  if (std::uint64_t{bytes->size()} > kMaxBodyBytes + 3) return fail(OpenFailure::TooLarge);
  EncodingInfo enc = detectEncoding(bytes->view());
  if (manualLabel) enc = withManualEncoding(enc, *manualLabel);
  const std::optional<Encoding> decoder = encodingForLabel(enc.name);
  std::shared_ptr<const ByteEncoder> encoder = buildEncoder(enc.name);
  if (!decoder || !encoder) return fail(OpenFailure::UnknownEncoding);

  const ByteView body = bytes->view().subspan(static_cast<std::size_t>(enc.bom));
  IndexFailure indexFailure{};
  std::optional<CsvIndex> index = tryIndexCsv(body, ',', &indexFailure);
  if (!index)
    return fail(indexFailure == IndexFailure::TooLarge ? OpenFailure::TooLarge : OpenFailure::OutOfMemory);

  std::unique_ptr<CsvDocument> doc(new CsvDocument());
  doc->u8 = bytes;
  doc->origU8 = std::move(bytes);
  doc->enc = std::move(enc);
  doc->idx = std::move(*index);
  doc->fileName = std::move(fileName);
  doc->decoder = *decoder;
  doc->encoder = std::move(encoder);
  return doc;
}

bool CsvDocument::isDirty(std::size_t row, std::size_t col) const {
  if (dirtyCells.empty() && edits.empty()) return false;
  const std::string key = cellKey(row, col);
  return dirtyCells.count(key) || edits.count(key);
}

void CsvDocument::appendGet(std::size_t row, std::size_t col, std::u16string& out) const {
  if (!edits.empty()) {
    const auto it = edits.find(cellKey(row, col));
    if (it != edits.end()) {
      out += it->second;
      return;
    }
  }
  appendCellText(row, col, out);
}

std::u16string CsvDocument::get(std::size_t row, std::size_t col) const {
  std::u16string out;
  appendGet(row, col, out);
  return out;
}

void CsvDocument::appendGetPrefix(std::size_t row, std::size_t col, std::size_t maxUnits,
                                  std::u16string& out) const {
  const std::size_t from = out.size();
  if (!edits.empty()) {
    const auto it = edits.find(cellKey(row, col));
    if (it != edits.end()) {
      out.append(it->second, 0, maxUnits);
      return;
    }
  }
  // Every code unit takes at most four bytes (two for a doubled quote), and a
  // few more cover escapes that write nothing.
  const std::size_t maxBytes = maxUnits > (SIZE_MAX - 16) / 4 ? SIZE_MAX : 4 * maxUnits + 16;
  appendCellText(row, col, out, maxBytes);
  if (out.size() - from > maxUnits) out.resize(from + maxUnits);
}

void CsvDocument::appendCellText(std::size_t row, std::size_t col, std::u16string& out,
                                 std::size_t maxBytes) const {
  const std::optional<CellSpan> span = idx.span(row, col);
  if (!span) return;
  const std::size_t from = out.size();
  const std::size_t length = std::min<std::size_t>(span->cEnd - span->cStart, maxBytes);
  decodeAppend(decoder, body().subspan(span->cStart, length), out);
  if (!span->quoted) return;
  // Escaped quotes are still doubled in the content: "" reads as ", from the left.
  auto read = out.begin() + static_cast<std::ptrdiff_t>(from);
  read = std::find(read, out.end(), u'"');
  auto write = read;
  while (read != out.end()) {
    const char16_t c = *read++;
    *write++ = c;
    if (c == u'"' && read != out.end() && *read == u'"') ++read;
  }
  out.erase(write, out.end());
}

std::u16string CsvDocument::cellText(std::size_t row, std::size_t col) const {
  std::u16string out;
  appendCellText(row, col, out);
  return out;
}

bool CsvDocument::set(std::size_t row, std::size_t col, std::u16string_view text) {
  if (!canHoldEdit(row, col)) return false;
  // What get, storedCell and applySet would each work out again, worked out
  // once, with one look-up of the overlay: a paste writes a million cells
  // through here.
  std::u16string stored = cellText(row, col);
  const auto [overlay, fresh] = edits.try_emplace(cellKey(row, col));
  const bool pending = !fresh;
  if ((pending ? overlay->second : stored) == text) {
    if (fresh) edits.erase(overlay);
    return false;
  }
  EditOp op;
  op.r = row;
  op.c = col;
  op.newV = std::u16string(text);
  op.before.pending = pending;
  if (const std::optional<CellSpan> span = idx.span(row, col)) {
    op.before.hasSpan = true;
    const ByteView bytes = body().subspan(span->start, span->end - span->start);
    op.before.bytes.assign(bytes.begin(), bytes.end());
  } else {
    op.before.rowFields = static_cast<std::uint32_t>(idx.fieldCount(row));
  }
  if (text == stored) {  // back to the stored text: no longer an edit
    op.oldV = std::move(overlay->second);
    dirtyCells.erase(overlay->first);
    edits.erase(overlay);
  } else {
    op.oldV = pending ? std::exchange(overlay->second, op.newV) : std::move(stored);
    if (fresh) overlay->second = op.newV;
    dirtyCells.insert(overlay->first);
  }
  record(std::move(op));
  return true;
}

void CsvDocument::applySet(std::size_t row, std::size_t col, std::u16string_view text) {
  // Only cells the grid can show take edits: anything else could never be
  // written into the bytes.
  if (!canHoldEdit(row, col)) return;
  std::string key = cellKey(row, col);
  if (text == cellText(row, col)) {
    edits.erase(key);
    dirtyCells.erase(key);
    return;
  }
  dirtyCells.insert(key);
  edits.insert_or_assign(std::move(key), std::u16string(text));
}

Bytes CsvDocument::fieldBytes(std::u16string_view text) const {
  Bytes encoded = encoder->encode(text);
  const std::uint8_t delim = idx.delim();
  const bool needsQuotes = std::any_of(encoded.begin(), encoded.end(), [&](std::uint8_t b) {
    return b == '"' || b == delim || b == '\r' || b == '\n';
  });
  if (!needsQuotes) return encoded;
  Bytes quoted;
  quoted.reserve(encoded.size() + 2);
  quoted.push_back('"');
  for (std::uint8_t b : encoded) {
    quoted.push_back(b);
    if (b == '"') quoted.push_back('"');
  }
  quoted.push_back('"');
  return quoted;
}

std::size_t CsvDocument::unrepresentableCount() const {
  std::size_t count = 0;
  for (const auto& [key, text] : edits) count += encoder->unrepresentableCount(text);
  return count;
}

std::size_t CsvDocument::unrepresentable(std::size_t row, std::size_t col) const {
  if (edits.empty()) return 0;
  const auto it = edits.find(cellKey(row, col));
  return it == edits.end() ? 0 : encoder->unrepresentableCount(it->second);
}

Bytes CsvDocument::eolBytes() const {
  switch (idx.eol()) {
    case Eol::Lf: return {0x0A};
    case Eol::Cr: return {0x0D};
    default: return {0x0D, 0x0A};
  }
}

void CsvDocument::record(EditOp op) {
  redoStack.clear();
  if (txDepth > 0) {
    pendingOps.push_back(std::move(op));
  } else {
    // Not EditGroup{std::move(op)}: a braced list copies its elements, and a
    // structural op can hold copies of most of the file.
    undoStack.emplace_back().push_back(std::move(op));
  }
}

}  // namespace qv
