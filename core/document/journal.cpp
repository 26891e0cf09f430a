/*
 * Turns edits of a CsvDocument into a compact binary log and plays such a log back onto a
 * document. The bytes are a mark, a version, then frames of length, record and check, the first
 * frame being a header that ties the log to its file. For writing, begin() opens a record, the
 * field calls append to it, and end() or endFrame() closes it; peek() puts mark, version and
 * header before the first frames handed out. Replay walks the frames, reruns the operations
 * through the editing functions, and compares the resulting counts with the recorded ones.
 */
#include "document/journal.h"

#include <cstring>

#include "document/csv_document.h"
#include "document/dedupe.h"
#include "document/fill.h"
#include "document/find.h"
#include "document/journal_hooks.h"
#include "document/merge.h"
#include "document/structural.h"
#include "document/tsv.h"

namespace qv {

namespace {

// Eight bytes without a terminating zero, so they are compared with memcmp and copied by length,
// not handled as a C string.
constexpr char kMark[8] = {'Q', 'V', 'J', 'O', 'U', 'R', 'N', '\n'};

// A record's check: the low half of its contentHash (several bytes a cycle,
// where a table-driven CRC would cost a paste of a million cells a fifth more).
std::uint32_t check(ByteView b) { return static_cast<std::uint32_t>(contentHash(b)); }

// Low byte first whatever the machine's own order, so get32 reads back the same value.
void put32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}
std::uint32_t get32(const std::uint8_t* p) {
  // Each byte is widened before its shift: as a plain int, a byte of 0x80 or more shifted by 24
  // would reach the sign bit.
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Spreads every input bit over the whole word. Each step can be inverted, so two different inputs
// never give the same result; zero stays zero.
std::uint64_t mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  return h ^ (h >> 33);
}

std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t v;
  // p may sit at any address, and memcpy reads it without the alignment a pointer cast would need.
  std::memcpy(&v, p, 8);
  return v;
}

// Reads a record's fields in order; any read past its end marks it bad.
class Fields {
 public:
  explicit Fields(ByteView b) : b_(b) {}
  bool ok() const { return ok_; }
  bool atEnd() const { return at_ == b_.size(); }
  // Seven bits a byte, lowest first, the top bit meaning that more follow: AC 02 is 0x2C + (2 <<
  // 7) = 300. Ten bytes cover 64 bits; a tenth that still asks for more fails.
  std::uint64_t number() {
    std::uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (at_ >= b_.size()) return fail();
      const std::uint8_t x = b_[at_++];
      v |= std::uint64_t(x & 0x7F) << shift;
      if (!(x & 0x80)) return v;
    }
    return fail();
  }
  // Undoes the writer's zigzag form, where 0, 1, 2, 3 stand for 0, -1, 1, -2, so small negative
  // numbers stay short.
  std::int64_t signedNumber() {
    const std::uint64_t z = number();
    return std::int64_t(z >> 1) ^ -std::int64_t(z & 1);
  }
  ByteView bytes() {
    const std::uint64_t n = number();
    // Compared with what is left rather than by adding n to at_, which a huge n could wrap around.
    if (!ok_ || n > b_.size() - at_) {
      fail();
      return {};
    }
    const ByteView v = b_.subspan(at_, n);
    at_ += n;
    return v;
  }
  std::string utf8() {
    const ByteView v = bytes();
    return std::string(v.begin(), v.end());
  }
  // Generalised UTF-8 back to UTF-16.
  std::u16string text() {
    const ByteView v = bytes();
    std::u16string out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size();) {
      const std::uint8_t x = v[i];
      std::uint32_t cp;
      std::size_t n;
      if (x < 0x80) cp = x, n = 1;
      else if (x >= 0xF0) cp = x & 0x07, n = 4;
      else if (x >= 0xE0) cp = x & 0x0F, n = 3;
      else cp = x & 0x1F, n = 2;
      // A sequence cut off by the end of the field fails the whole record, before its missing
      // bytes are read.
      if (i + n > v.size()) {
        fail();
        return out;
      }
      for (std::size_t k = 1; k < n; ++k) cp = cp << 6 | (v[i + k] & 0x3F);
      i += n;
      if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(char16_t(0xD800 + (cp >> 10)));
        out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
      } else {
        out.push_back(char16_t(cp));
      }
    }
    return out;
  }

 private:
  // Moving to the end makes later reads fail too, so callers can read several fields and test ok()
  // once before using them.
  std::uint64_t fail() {
    ok_ = false;
    at_ = b_.size();
    return 0;
  }
  ByteView b_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

struct Frame {
  ByteView record;
  bool complete = false;  // false: incomplete or damaged, and nothing after it counts
};

// The frames after the mark and the version, in order, up to the first bad one.
class Frames {
 public:
  explicit Frames(ByteView b, std::size_t at) : b_(b), at_(at) {}
  // False at the end; a bad frame is given once, with complete false.
  bool next(Frame& f) {
    if (done_ || at_ >= b_.size()) return false;
    if (b_.size() - at_ < 4) return bad(f);
    const std::uint32_t n = get32(b_.data() + at_);
    // A record holds at least its op byte, so a length of 0 is bad, and a complete frame's
    // record[0] can be read without a test. The sum is 64-bit because n + 4 could wrap in 32 bits.
    if (n == 0 || b_.size() - at_ - 4 < std::uint64_t(n) + 4) return bad(f);
    const ByteView record = b_.subspan(at_ + 4, n);
    if (check(record) != get32(b_.data() + at_ + 4 + n)) return bad(f);
    // The 8 are the length before the record and the check after it.
    at_ += 8 + std::size_t(n);
    f = {record, true};
    return true;
  }

 private:
  bool bad(Frame& f) {
    done_ = true;
    f = {{}, false};
    return true;
  }
  ByteView b_;
  std::size_t at_;
  bool done_ = false;
};

// Ops are what the totals and the replay limit count, and what replay checks against recorded
// counts. The other kinds are applied without being counted.
bool isOp(JournalOp op) {
  return op != JournalOp::Header && op != JournalOp::OpenTx && op != JournalOp::CloseTx && op != JournalOp::Fold &&
         op != JournalOp::FoldPolicy;
}

// The version, or none when the bytes are no journal.
std::optional<std::uint32_t> versionOf(ByteView b) {
  if (b.size() < 12 || std::memcmp(b.data(), kMark, 8) != 0) return std::nullopt;
  return get32(b.data() + 8);
}

// The fields are read in the order peek() writes them, after skipping the op byte. A failed read
// shows up in the one test at the end.
std::optional<JournalBinding> bindingOf(ByteView record) {
  Fields f(record.subspan(1));
  JournalBinding b;
  b.path = f.utf8();
  b.stamp = f.utf8();
  b.label = f.utf8();
  b.fileName = f.utf8();
  b.encoding = f.utf8();
  b.size = f.number();
  b.hash = f.number();
  const std::uint64_t delimiter = f.number();
  if (!f.ok() || delimiter > 0x7F) return std::nullopt;
  b.delimiter = static_cast<std::uint8_t>(delimiter);
  return b;
}

// Runs as journalRuns wrote them; empty (and the fields failed) when their
// count cannot be.
std::vector<std::uint32_t> runsOf(Fields& f) {
  const std::uint64_t n = f.number();
  std::vector<std::uint32_t> runs;
  // Runs come in pairs, so an odd count is refused. Nothing is reserved from the count, and the
  // loop stops at the first failed read, so a false count cannot claim memory up front.
  if (!f.ok() || n % 2 != 0 || n > (std::uint64_t{1} << 32)) return runs;
  for (std::uint64_t i = 0; i < n && f.ok(); ++i) runs.push_back(static_cast<std::uint32_t>(f.number()));
  return runs;
}

// Inside a transaction the newest op is still pending; otherwise it ends the newest undo step.
// There must be one, as back() of an empty list is undefined.
const EditOp& lastOp(const CsvDocument& doc) {
  return doc.txDepth > 0 ? doc.pendingOps.back() : doc.undoStack.back().back();
}

// One op record applied; false when its fields do not read.
bool apply(CsvDocument& doc, JournalOp op, Fields& f) {
  switch (op) {
    case JournalOp::Set: {
      const std::size_t r = f.number(), c = f.number();
      const std::u16string t = f.text();
      if (f.ok()) doc.set(r, c, t);
      break;
    }
    case JournalOp::Paste: {
      const std::size_t r = f.number(), c = f.number();
      const std::u16string t = f.text();
      if (f.ok()) pasteTsv(doc, r, c, t);
      break;
    }
    case JournalOp::Clear: {
      const std::size_t r0 = f.number(), r1 = f.number(), c0 = f.number(), c1 = f.number();
      const bool oneStep = f.number() != 0;
      if (f.ok()) clearBlock(doc, r0, r1, c0, c1, oneStep);
      break;
    }
    case JournalOp::Replace: {
      const std::u16string find = f.text(), replacement = f.text();
      const std::size_t n = f.number();
      CellList cells;
      std::uint64_t r = 0, c = 0;
      for (std::size_t i = 0; i < n && f.ok(); ++i) {
        const std::int64_t dr = f.signedNumber();
        // A negative step wraps in unsigned arithmetic and so subtracts. As in journalCells, a new
        // row brings its column outright, the same row a step from the last column.
        r += std::uint64_t(dr);
        c = dr ? f.number() : c + std::uint64_t(f.signedNumber());
        cells.push_back(std::uint32_t(r));
        cells.push_back(std::uint32_t(c));
      }
      if (f.ok()) replaceInCells(doc, cells, find, replacement);
      break;
    }
    case JournalOp::InsertRows:
    case JournalOp::DeleteRows:
    case JournalOp::InsertCols:
    case JournalOp::DeleteCols: {
      const std::int64_t at = f.signedNumber(), count = f.signedNumber();
      if (!f.ok()) break;
      if (op == JournalOp::InsertRows) insertRows(doc, at, count);
      else if (op == JournalOp::DeleteRows) deleteRows(doc, at, count);
      else if (op == JournalOp::InsertCols) insertCols(doc, at, count);
      else deleteCols(doc, at, count);
      break;
    }
    case JournalOp::MoveCols: {
      const std::int64_t from = f.signedNumber(), count = f.signedNumber(), to = f.signedNumber();
      if (f.ok()) moveCols(doc, from, count, to);
      break;
    }
    case JournalOp::SortRows: {
      const std::size_t col = f.number();
      SortOptions o;
      o.desc = f.number() != 0;
      o.numeric = f.number() != 0;
      o.skipRows = f.signedNumber();
      if (f.ok()) sortRows(doc, col, o);
      break;
    }
    case JournalOp::Merge: {
      const std::size_t appended = f.number();
      const ByteView inserted = f.bytes();
      if (!f.ok()) break;
      mergeRowBytes(doc, Bytes(inserted.begin(), inserted.end()), appended);
      break;
    }
    case JournalOp::Undo: doc.undo(); break;
    case JournalOp::Redo: doc.redo(); break;
    case JournalOp::OpenTx: doc.openTransaction(); break;
    case JournalOp::CloseTx: doc.closeTransaction(); break;
    case JournalOp::Fold: foldPending(doc); break;
    case JournalOp::PasteRuns: {
      const std::vector<std::uint32_t> rows = runsOf(f), cols = runsOf(f);
      const std::u16string t = f.text();
      if (f.ok()) pasteTsvInto(doc, rows, cols, t);
      break;
    }
    case JournalOp::ClearRuns: {
      const std::vector<std::uint32_t> rows = runsOf(f), cols = runsOf(f);
      const bool oneStep = f.number() != 0;
      if (f.ok()) clearRuns(doc, rows, cols, oneStep);
      break;
    }
    case JournalOp::DeleteRowRuns: {
      const std::vector<std::uint32_t> rows = runsOf(f);
      if (f.ok()) deleteRowRuns(doc, rows);
      break;
    }
    case JournalOp::FillDown: {
      const std::vector<std::uint32_t> rows = runsOf(f), cols = runsOf(f);
      if (f.ok()) fillDown(doc, rows, cols);
      break;
    }
    case JournalOp::DeleteRowList: {
      // A list of rows rather than runs: any count of them.
      const std::uint64_t n = f.number();
      std::vector<std::uint32_t> rows;
      // Reading stops after rows() + 1 entries however large n is; a list cut short that way
      // differs from n in size and deletes nothing.
      for (std::uint64_t i = 0; i < n && f.ok() && i <= doc.rows(); ++i) rows.push_back(static_cast<std::uint32_t>(f.number()));
      if (f.ok() && rows.size() == n) deleteRowList(doc, rows);
      break;
    }
    case JournalOp::FoldPolicy: {
      const std::uint64_t policy = f.number();
      // Tested before the cast, so no value above 2 reaches the enum. The policy then stays on the
      // document for the records that follow.
      if (policy > 2) return false;
      doc.lossyFold = static_cast<LossyFold>(policy);
      break;
    }
    // A second header lands here as well as an unknown op byte, and either ends the replay.
    default: return false;
  }
  return f.ok();
}

}  // namespace

// Four lanes take 32 bytes a pass, then whole words, then the last bytes: 45 bytes are one pass,
// one word and a tail of 5. Record checks and the header's hash are stored in journals, so a
// change here makes existing ones read as damaged.
std::uint64_t contentHash(ByteView bytes) {
  constexpr std::uint64_t k1 = 0x9E3779B185EBCA87ULL, k2 = 0xC2B2AE3D27D4EB4FULL;
  std::uint64_t a = k1, b = k2, c = ~k1, d = ~k2;
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  const auto lane = [&](std::uint64_t& h, std::uint64_t w) {
    h += w * k2;
    h = (h << 31) | (h >> 33);
    h *= k1;
  };
  for (; n >= 32; p += 32, n -= 32) {
    lane(a, load64(p));
    lane(b, load64(p + 8));
    lane(c, load64(p + 16));
    lane(d, load64(p + 24));
  }
  // The different offsets keep lanes with equal values from cancelling out in the XOR.
  std::uint64_t h = mix(a) ^ mix(b + 1) ^ mix(c + 2) ^ mix(d + 3) ^ mix(bytes.size());
  for (; n >= 8; p += 8, n -= 8) h = mix(h ^ load64(p));
  std::uint64_t tail = 0;
  for (std::size_t i = 0; i < n; ++i) tail |= std::uint64_t(p[i]) << (8 * i);
  // At most 7 tail bytes fill bits 0 to 55, which leaves the top byte free for their count.
  return mix(h ^ tail ^ (std::uint64_t(n) << 56));
}

// Hashes the path's bytes as given, so two spellings of one path get different keys. The result
// has 16 digits, leading zeros included.
std::string journalKey(std::string_view path) {
  const std::uint64_t h =
      contentHash(ByteView(reinterpret_cast<const std::uint8_t*>(path.data()), path.size()));
  static const char digits[] = "0123456789abcdef";
  std::string key(16, '0');
  for (int i = 0; i < 16; ++i) key[15 - i] = digits[(h >> (4 * i)) & 15];
  return key;
}

// One record is open at a time, since recordStart_ remembers a single place for endFrame() to fill
// in.
void JournalWriter::begin(JournalOp op) {
  recordStart_ = frames_.size();
  put32(frames_, 0);  // the length, once known
  frames_.push_back(std::uint8_t(op));
  if (isOp(op)) ++ops_;
}

void JournalWriter::number(std::uint64_t v) {
  // 300 is written as AC 02: the low seven bits with the top bit set, then the remaining 2.
  while (v >= 0x80) {
    frames_.push_back(std::uint8_t(v | 0x80));
    v >>= 7;
  }
  frames_.push_back(std::uint8_t(v));
}

// v >> 63 is all ones for a negative v and zero otherwise, so 3 becomes 6 and -3 becomes 5.
void JournalWriter::signedNumber(std::int64_t v) { number((std::uint64_t(v) << 1) ^ std::uint64_t(v >> 63)); }

void JournalWriter::text(std::u16string_view t) {
  // Written in place after room for its length, which is then filled in as
  // a varint of five bytes (longer than it need be, which reads the same).
  const std::size_t lengthAt = frames_.size();
  // Three bytes a unit is the most needed: a pair takes four bytes for two units. With the room
  // made beforehand, the buffer does not move while out points into it.
  frames_.resize(lengthAt + 5 + 3 * t.size());
  std::uint8_t* const start = frames_.data() + lengthAt + 5;
  std::uint8_t* out = start;
  for (std::size_t i = 0; i < t.size(); ++i) {
    std::uint32_t cp = t[i];
    if (cp < 0x80) {
      *out++ = std::uint8_t(cp);
      continue;
    }
    // Only a high surrogate followed by a low one is joined; one standing alone falls through to
    // the three-byte form and so survives the round trip.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] < 0xE000)
      cp = 0x10000 + ((cp - 0xD800) << 10) + (t[++i] - 0xDC00);
    if (cp < 0x800) {
      *out++ = std::uint8_t(0xC0 | cp >> 6);
    } else if (cp < 0x10000) {
      *out++ = std::uint8_t(0xE0 | cp >> 12);
      *out++ = std::uint8_t(0x80 | ((cp >> 6) & 0x3F));
    } else {
      *out++ = std::uint8_t(0xF0 | cp >> 18);
      *out++ = std::uint8_t(0x80 | ((cp >> 12) & 0x3F));
      *out++ = std::uint8_t(0x80 | ((cp >> 6) & 0x3F));
    }
    *out++ = std::uint8_t(0x80 | (cp & 0x3F));
  }
  const std::uint64_t n = std::uint64_t(out - start);
  // The first four bytes carry the continuation bit even when the rest is zero: a length of 5 is
  // 85 80 80 80 00.
  for (int k = 0; k < 5; ++k) frames_[lengthAt + k] = std::uint8_t(((n >> (7 * k)) & 0x7F) | (k < 4 ? 0x80 : 0));
  frames_.resize(lengthAt + 5 + n);
}

void JournalWriter::utf8(std::string_view t) {
  bytes(ByteView(reinterpret_cast<const std::uint8_t*>(t.data()), t.size()));
}

void JournalWriter::bytes(ByteView b) {
  number(b.size());
  frames_.insert(frames_.end(), b.begin(), b.end());
}

// To be called once the edit is done, because replay compares these five counts after applying the
// record. Their order must match the reads in replayJournal.
void JournalWriter::end(const CsvDocument& doc) {
  number(doc.rows());
  number(doc.cols());
  number(doc.editCount());
  number(doc.undoStack.size());
  number(doc.redoStack.size());
  endFrame();
}

void JournalWriter::endFrame() {
  // The length leaves out its own four bytes and the check, and the check covers the record alone.
  const std::size_t n = frames_.size() - recordStart_ - 4;
  for (int i = 0; i < 4; ++i) frames_[recordStart_ + i] = std::uint8_t(n >> (8 * i));
  put32(frames_, check(ByteView(frames_).subspan(recordStart_ + 4, n)));
}

Bytes JournalWriter::take(const CsvDocument& doc, JournalBinding binding, bool* fresh) {
  const ByteView v = peek(doc, std::move(binding), fresh);
  Bytes out(v.begin(), v.end());
  drop();
  return out;
}

// The first call after a restart writes the header and sets fresh; later ones ignore the binding.
// No record may be open here, as the body moves behind the header while recordStart_ does not
// follow. The view is into frames_, so further writing can invalidate it.
ByteView JournalWriter::peek(const CsvDocument& doc, JournalBinding binding, bool* fresh) {
  if (fresh) *fresh = !begun_;
  if (begun_) return frames_;
  begun_ = true;
  Bytes out(kMark, kMark + 8);
  put32(out, kJournalVersion);
  // The records so far are set aside so that the header can be built in frames_ with the ordinary
  // field calls, then joined on behind it.
  Bytes body = std::exchange(frames_, {});
  const ByteView saved = doc.origU8->view();
  // Size, hash, encoding and delimiter come from the document, whatever the caller put there.
  binding.size = saved.size();
  binding.hash = contentHash(saved);
  binding.encoding = doc.enc.name;
  binding.delimiter = doc.delimiter();
  begin(JournalOp::Header);
  utf8(binding.path);
  utf8(binding.stamp);
  utf8(binding.label);
  utf8(binding.fileName);
  utf8(binding.encoding);
  number(binding.size);
  number(binding.hash);
  number(binding.delimiter);
  endFrame();
  out.insert(out.end(), frames_.begin(), frames_.end());
  out.insert(out.end(), body.begin(), body.end());
  frames_ = std::move(out);
  return frames_;
}

// With begun_ cleared, the next peek() starts a new journal with its own mark and header.
void JournalWriter::restart() {
  frames_.clear();
  ops_ = 0;
  begun_ = false;
  foldPolicy = 0;
}

void startJournal(CsvDocument& doc) { doc.journal = std::make_shared<JournalWriter>(); }

JournalInfo readJournal(ByteView journal) {
  JournalInfo info;
  const std::optional<std::uint32_t> version = versionOf(journal);
  if (!version) {
    info.problem = "damaged";
    return info;
  }
  if (*version != kJournalVersion) {
    info.problem = "version";
    return info;
  }
  Frames frames(journal, 12);
  Frame f;
  // The order of the tests matters: record[0] exists only in a complete frame, and the binding is
  // read only from a header.
  if (!frames.next(f) || !f.complete || JournalOp(f.record[0]) != JournalOp::Header ||
      !(info.binding = bindingOf(f.record))) {
    info.binding.reset();
    info.problem = "damaged";
    return info;
  }
  while (frames.next(f)) {
    if (!f.complete) {
      // The binding and the ops counted so far are kept, so the good part can still be replayed.
      info.problem = "truncated";
      break;
    }
    if (isOp(JournalOp(f.record[0]))) ++info.ops;
  }
  return info;
}

ReplayResult replayJournal(CsvDocument& doc, ByteView journal, std::size_t limit) {
  ReplayResult result;
  const JournalInfo info = readJournal(journal);
  result.total = info.ops;
  if (!info.binding) {
    result.problem = info.problem;
    return result;
  }
  Frames frames(journal, 12);
  Frame f;
  frames.next(f);  // the binding
  // Replay stops right at the limit, even inside a transaction, whose closing record is then not
  // reached; the loop at the end closes what is open.
  while (result.applied < limit && frames.next(f)) {
    if (!f.complete) {
      result.problem = "truncated";
      break;
    }
    const auto op = JournalOp(f.record[0]);
    Fields fields(f.record.subspan(1));
    if (!apply(doc, op, fields)) {
      result.problem = "unknown";
      break;
    }
    if (!isOp(op)) continue;
    // Counted before the comparison, so an op that ends in a mismatch is included in applied, and
    // its change stays in the document.
    ++result.applied;
    const std::size_t rows = fields.number(), cols = fields.number(), edits = fields.number(),
                      undo = fields.number(), redo = fields.number();
    if (!fields.ok() || rows != doc.rows() || cols != doc.cols() || edits != doc.editCount() ||
        undo != doc.undoStack.size() || redo != doc.redoStack.size()) {
      result.problem = "mismatch";
      break;
    }
  }
  while (doc.txDepth > 0) doc.closeTransaction();
  return result;
}

// ---- The records of each operation (journal_hooks.h) ----

void journalSet(JournalWriter& j, std::size_t r, std::size_t c, std::u16string_view text) {
  // Leaves the record open; the counts and the check are still to be added by end().
  j.begin(JournalOp::Set);
  j.number(r);
  j.number(c);
  j.text(text);
}

void journalRuns(JournalWriter& j, std::span<const std::uint32_t> runs) {
  j.number(runs.size());
  for (const std::uint32_t v : runs) j.number(v);
}

// Takes its data from the op the merge left behind, so the merge must have run and made at least
// one splice.
void journalMerge(JournalWriter& j, const CsvDocument& doc) {
  const EditOp& op = lastOp(doc);
  j.begin(JournalOp::Merge);
  j.number(op.shifts.empty() ? 0 : std::uint64_t(op.shifts.front().delta));
  const HeldBytes& inserted = op.splices.front().inserted;
  j.bytes(ByteView(inserted.data(), inserted.size()));
}

// Cells are row and column pairs. (5,2), (5,4), (7,1) give the count 3, then 10 2, 0 4 and 4 1,
// the steps in zigzag form. The start is (0,0), so a first cell in row 0 is written as a step from
// column 0.
void journalCells(JournalWriter& j, const std::vector<std::uint32_t>& cells) {
  j.number(cells.size() / 2);
  std::uint64_t r = 0, c = 0;
  for (std::size_t i = 0; i + 1 < cells.size(); i += 2) {
    // Row-major lists step by small row deltas, and by small column
    // deltas within a row.
    const std::int64_t dr = std::int64_t(cells[i]) - std::int64_t(r);
    j.signedNumber(dr);
    if (dr) j.number(cells[i + 1]);
    else j.signedNumber(std::int64_t(cells[i + 1]) - std::int64_t(c));
    r = cells[i];
    c = cells[i + 1];
  }
}

}  // namespace qv
