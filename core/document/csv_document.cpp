/*
 * Opens a block of bytes as a document, then reads, edits and encodes its cells. Opening settles
 * the encoding, then the delimiter, then the index, each step relying on the one before. A cell
 * edit leaves the bytes alone: its text goes into the overlay (edits, with dirtyCells beside it),
 * which the get functions ask before they decode the indexed bytes. set() passes through
 * writeCell() and recordCells() to record(), which files the change for undo.
 */
#include "document/csv_document.h"
#include "document/journal_hooks.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "encoding/variants.h"

namespace qv {

std::string cellKey(std::size_t row, std::size_t col) {
  // Room for two numbers of up to 20 digits, the most a 64-bit value has, and the comma: 41
  // characters at most.
  char text[48];
  char* at = std::to_chars(text, text + 20, row).ptr;
  *at++ = ',';
  at = std::to_chars(at, text + sizeof text, col).ptr;
  return std::string(text, at);
}

// On failure returns null and, when `why` is given, stores the reason there. Null `bytes` are
// treated as an empty buffer. A manual label or delimiter takes the place of the detected one.
std::unique_ptr<CsvDocument> CsvDocument::open(SharedBytes bytes, std::string fileName,
                                               std::optional<std::string> manualLabel,
                                               OpenFailure* why, std::optional<std::uint8_t> manualDelimiter,
                                               std::optional<std::uint8_t> expectedDelimiter) {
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

  // The index is built over the bytes after the byte-order mark, so its offsets count from there
  // and not from the start of the file.
  const ByteView body = bytes->view().subspan(static_cast<std::size_t>(enc.bom));
  DelimiterInfo delim;
  if (manualDelimiter) {
    const std::optional<DelimiterInfo> chosen = chosenDelimiter(*manualDelimiter);
    if (!chosen) return fail(OpenFailure::BadDelimiter);
    delim = *chosen;
  } else {
    delim = detectDelimiter(body, fileName, *decoder == Encoding::ShiftJis, expectedDelimiter);
  }
  IndexFailure indexFailure{};
  std::optional<CsvIndex> index =
      tryIndexCsv(body, Dialect(delim.byte, *decoder == Encoding::ShiftJis), &indexFailure);
  if (!index)
    return fail(indexFailure == IndexFailure::TooLarge ? OpenFailure::TooLarge : OpenFailure::OutOfMemory);

  // Made only once each step that can be refused has succeeded. u8 and origU8 start out sharing
  // one buffer, and openHints reads doc->enc, so enc has to be moved in before that call.
  std::unique_ptr<CsvDocument> doc(new CsvDocument());
  doc->u8 = bytes;
  doc->origU8 = std::move(bytes);
  doc->enc = std::move(enc);
  doc->delim = delim;
  doc->hints = openHints(doc->u8->view(), doc->enc, manualLabel.has_value());
  doc->idx = std::move(*index);
  doc->fileName = std::move(fileName);
  doc->decoder = *decoder;
  doc->encoder = std::move(encoder);
  return doc;
}

bool CsvDocument::isDirty(std::size_t row, std::size_t col) const {
  return dirtyCells.contains(row, col) || edits.contains(row, col);
}

void CsvDocument::appendGet(std::size_t row, std::size_t col, std::u16string& out) const {
  if (const std::optional<std::u16string_view> text = edits.find(row, col)) {
    out += *text;
    return;
  }
  appendCellText(row, col, out);
}

std::u16string CsvDocument::get(std::size_t row, std::size_t col) const {
  std::u16string out;
  appendGet(row, col, out);
  return out;
}

// Limits the bytes before decoding, so that a preview of a huge cell does not decode all of it:
// for 10 units at most 4 * 10 + 16 = 56 bytes are read, and the result is then cut to 10. Only
// what this call appended is cut; text already in `out` stays.
void CsvDocument::appendGetPrefix(std::size_t row, std::size_t col, std::size_t maxUnits,
                                  std::u16string& out) const {
  const std::size_t from = out.size();
  if (const std::optional<std::u16string_view> text = edits.find(row, col)) {
    out += text->substr(0, maxUnits);
    return;
  }
  // Every code unit takes at most four bytes (two for a doubled quote), and a
  // few more cover escapes that write nothing.
  const std::size_t maxBytes = maxUnits > (SIZE_MAX - 16) / 4 ? SIZE_MAX : 4 * maxUnits + 16;
  appendCellText(row, col, out, maxBytes);
  if (out.size() - from > maxUnits) out.resize(from + maxUnits);
}

// Gives the text stored in the bytes and ignores the overlay, which is why writeCell and applySet
// can compare against it. A cell the index has no span for appends nothing.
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
  // Compacts in place from the first quote on; the write position never passes the read position.
  // The content a""b""""c becomes a"b""c, and a quote that is not doubled is kept. The search
  // starts at `from`, so text the caller already had is not touched.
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

// When the cell cannot hold an edit or already shows this text, it returns false before anything
// is recorded, so the redo stack survives.
bool CsvDocument::set(std::size_t row, std::size_t col, std::u16string_view text) {
  const Journaled journaled(*this, [&](JournalWriter& j) { journalSet(j, row, col, text); });
  CellEdits cells;
  if (!writeCell(cells, row, col, text)) return false;
  recordCells(std::move(cells));
  return true;
}

// Changes the overlay at once and appends what undo needs to `into`, which the caller must then
// hand to recordCells. Many cells can share one `into` and so become a single op. Entries carry
// lengths but no offsets into texts and bytes, so their order must match the order in which those
// were appended.
bool CsvDocument::writeCell(CellEdits& into, std::size_t row, std::size_t col, std::u16string_view text) {
  if (!canHoldEdit(row, col)) return false;
  // What get and applySet would each work out again, worked out once: a
  // paste writes a million cells through here.
  scratch_.clear();
  appendCellText(row, col, scratch_);
  const std::optional<std::u16string_view> overlay = edits.find(row, col);
  const std::u16string_view shown = overlay ? *overlay : std::u16string_view(scratch_);
  if (shown == text) return false;
  // The record's lengths are 32-bit; no text that long can be shown or pasted.
  if (text.size() > UINT32_MAX) throw std::length_error("a cell text beyond 32-bit lengths");
  CellEdit& e = into.cells.emplace_back();
  e.r = static_cast<std::uint32_t>(row);
  e.c = static_cast<std::uint32_t>(col);
  e.pending = overlay.has_value();
  e.oldLen = static_cast<std::uint32_t>(shown.size());
  e.newLen = static_cast<std::uint32_t>(text.size());
  // Copied before the overlay changes below: `shown` may be a view into it, and a put ends the
  // validity of such views.
  into.texts += shown;
  into.texts += text;
  if (const std::optional<CellSpan> span = idx.span(row, col)) {
    e.hasSpan = true;
    e.stored = span->end - span->start;
    const ByteView bytes = body().subspan(span->start, e.stored);
    into.bytes.insert(into.bytes.end(), bytes.begin(), bytes.end());
  } else {
    // Without a span, `stored` holds the row's field count instead of a byte length: an edit in
    // column 5 of a row with 3 fields stores 3.
    e.stored = static_cast<std::uint32_t>(idx.fieldCount(row));
  }
  // Compared with the stored text, not the one shown before: if the bytes say a and the cell was
  // edited to b, typing a again drops the overlay entry.
  if (text == scratch_) {  // back to the stored text: no longer an edit
    edits.erase(row, col);
    dirtyCells.erase(row, col);
  } else {
    edits.put(row, col, text);
    dirtyCells.insert(row, col);
  }
  return true;
}

// An empty batch makes no op, so it neither raises the revision nor clears the redo stack.
void CsvDocument::recordCells(CellEdits&& cells) {
  if (cells.cells.empty()) return;
  EditOp op;
  op.cells = std::move(cells);
  record(std::move(op));
}

// The overlay change of writeCell without its record: no op is made and the undo and redo stacks
// stay as they are.
void CsvDocument::applySet(std::size_t row, std::size_t col, std::u16string_view text) {
  // Only cells the grid can show take edits: anything else could never be
  // written into the bytes.
  if (!canHoldEdit(row, col)) return;
  scratch_.clear();
  appendCellText(row, col, scratch_);
  if (text == scratch_) {
    edits.erase(row, col);
    dirtyCells.erase(row, col);
    return;
  }
  dirtyCells.insert(row, col);
  edits.put(row, col, text);
}

Bytes CsvDocument::fieldBytes(std::u16string_view text) const { return fieldBytesWith(*encoder, dialect(), text); }

Bytes CsvDocument::fieldBytes(std::u16string_view text, bool usualForms) const {
  if (!usualForms) return fieldBytes(text);
  return fieldBytes(withUsualForms(*encoder, text));
}

// Whether to quote is decided on the encoded bytes, since those are what the index will read. With
// a comma as delimiter, a,b becomes "a,b", and a"b becomes "a""b".
Bytes fieldBytesWith(const ByteEncoder& encoder, Dialect dialect, std::u16string_view text) {
  Bytes encoded = encoder.encode(text);
  // A delimiter byte that is the second byte of a Shift_JIS character
  // splits nothing, as the index reads it.
  bool needsQuotes = false;
  std::uint8_t lead = 0;
  for (const std::uint8_t b : encoded) {
    // Must be worked out before `lead` is updated, as it needs the byte before this one. The byte
    // after a lead never becomes a lead itself. In Shift_JIS, 0x83 0x7C is one character, so its
    // second byte asks for no quotes even when | is the delimiter.
    const bool second = lead != 0 && shiftJisPairReads(lead, b);
    lead = dialect.pairs() && lead == 0 && isShiftJisLead(b) ? b : 0;
    if (!second && (b == '"' || b == dialect.delim || b == '\r' || b == '\n')) {
      needsQuotes = true;
      break;
    }
  }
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

// Looks at overlay texts only; cells without a pending edit add nothing.
std::size_t CsvDocument::unrepresentableCount() const {
  std::size_t count = 0;
  edits.forEach([&](CellKey, std::u16string_view text) { count += encoder->unrepresentableCount(text); });
  return count;
}

LossReport CsvDocument::lossReport(std::size_t firstCells) const {
  LossReport report;
  if (edits.empty()) return report;
  for (const CellTexts::At& at : edits.inOrder()) {
    const std::size_t n = encoder->unrepresentableCount(at.text);
    if (n == 0) continue;
    report.chars += n;
    report.withUsualForm += usualFormCount(*encoder, at.text);
    // Cells past the limit still count in the totals but are not listed: with firstCells 2, the
    // third lossy cell finds report.cells at 2 and is skipped.
    if (report.cells++ >= firstCells) continue;
    LossyCell& cell = report.first.emplace_back();
    cell.r = at.r;
    cell.c = at.c;
    const std::u16string_view text = at.text;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const bool pair = text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                        text[i + 1] <= 0xDFFF;
      const std::u16string_view units = text.substr(i, pair ? 2 : 1);
      // Joins a surrogate pair into its code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600. A surrogate without its partner is checked as its own value.
      const char32_t cp = pair ? 0x10000 + ((char32_t(text[i]) - 0xD800) << 10) + (text[i + 1] - 0xDC00) : text[i];
      if (pair) ++i;
      // Each character is listed once per cell, however often it occurs there.
      if (!encoder->has(cp) && cell.chars.find(units) == std::u16string::npos) cell.chars += units;
    }
  }
  return report;
}

std::size_t CsvDocument::unrepresentable(std::size_t row, std::size_t col) const {
  const std::optional<std::u16string_view> text = edits.find(row, col);
  return text ? encoder->unrepresentableCount(*text) : 0;
}

Bytes CsvDocument::eolBytes() const {
  switch (idx.eol()) {
    case Eol::Lf: return {0x0A};
    case Eol::Cr: return {0x0D};
    default: return {0x0D, 0x0A};
  }
}

// A new edit clears the redo stack, since the undone ops no longer follow from the present state.
// While txDepth is above 0 ops gather in pendingOps; otherwise each op becomes an undo group of
// its own. The revision rises per op in both cases.
void CsvDocument::record(EditOp op) {
  ++revision;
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
