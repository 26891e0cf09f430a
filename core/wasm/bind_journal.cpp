// The recovery journal (document/journal.h) for page/document/journal.ts.
// Each call takes the document's address from CsvDocumentCore.address().
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cstdint>
#include <cstdio>

#include "document/csv_document.h"
#include "document/journal.h"
#include "wasm/js_values.h"

namespace {

using emscripten::val;

// The address comes from JavaScript as a double, which holds integers exactly up to 2^53, so a
// WebAssembly address loses nothing on the way. The reference is only borrowed: the document must
// stay alive throughout the call.
qv::CsvDocument& documentAt(double address) {
  return *reinterpret_cast<qv::CsvDocument*>(static_cast<std::uintptr_t>(address));
}

// Sixteen zero-padded digits and the closing NUL fill the 17 chars exactly; 255 becomes
// 00000000000000ff. A string is used because a JavaScript number cannot hold every 64-bit hash
// exactly, and the fixed width lets two hashes be compared as text.
std::string hex(std::uint64_t h) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

void journalStart(double address) { qv::startJournal(documentAt(address)); }

// {bytes, fresh} with the frames not yet taken, null when there are none.
val journalTake(double address, const std::string& path, const std::string& stamp, const std::string& label) {
  qv::CsvDocument& doc = documentAt(address);
  if (!doc.journal || !doc.journal->pending()) return val::null();
  bool fresh = false;
  const qv::ByteView bytes = doc.journal->peek(doc, {path, stamp, label, doc.fileName, {}, 0, 0}, &fresh);
  val o = val::object();
  // The bytes are still a view at this point, so they are copied into a Uint8Array before drop()
  // touches the journal.
  o.set("bytes", qv::wasm::jsBytes(bytes));
  doc.journal->drop();
  o.set("fresh", fresh);
  return o;
}

// Gives 0 both for a document without a journal and for a journal without operations.
double journalOps(double address) {
  const qv::CsvDocument& doc = documentAt(address);
  return doc.journal ? static_cast<double>(doc.journal->ops()) : 0;
}

// The hash of the bytes the document was opened from or saved as, in the
// form readJournal gives a binding's.
std::string savedHash(double address) { return hex(qv::contentHash(documentAt(address).origU8->view())); }

// The problem and the count are set whatever was read; binding is null when the journal names
// none, so the page must test it before using its fields.
val readJournal(const val& bytes) {
  const qv::JournalInfo info = qv::readJournal(qv::wasm::bytesFromJs(bytes));
  val o = val::object();
  o.set("problem", info.problem);
  o.set("ops", static_cast<double>(info.ops));
  if (info.binding) {
    val b = val::object();
    b.set("path", info.binding->path);
    b.set("stamp", info.binding->stamp);
    b.set("label", info.binding->label);
    b.set("fileName", info.binding->fileName);
    b.set("encoding", info.binding->encoding);
    b.set("delimiter", info.binding->delimiter);
    b.set("size", static_cast<double>(info.binding->size));
    b.set("hash", hex(info.binding->hash));
    o.set("binding", b);
  } else {
    o.set("binding", val::null());
  }
  return o;
}

val replayJournal(double address, const val& bytes, double limit) {
  // A negative limit, or NaN, fails the comparison and becomes SIZE_MAX, which sets no bound; a
  // fraction is cut, so 2.9 replays as 2.
  const qv::ReplayResult r = qv::replayJournal(documentAt(address), qv::wasm::bytesFromJs(bytes),
                                               limit >= 0 ? static_cast<std::size_t>(limit) : SIZE_MAX);
  val o = val::object();
  o.set("applied", static_cast<double>(r.applied));
  o.set("total", static_cast<double>(r.total));
  o.set("problem", r.problem);
  return o;
}

std::string journalKey(const std::string& path) { return qv::journalKey(path); }

// Written in the same form as savedHash, so the page can compare the two as strings.
std::string bytesHash(const val& bytes) { return hex(qv::contentHash(qv::wasm::bytesFromJs(bytes))); }

}  // namespace

EMSCRIPTEN_BINDINGS(qv_journal) {
  emscripten::function("journalStart", &journalStart);
  emscripten::function("journalTake", &journalTake);
  emscripten::function("journalOps", &journalOps);
  emscripten::function("savedHash", &savedHash);
  emscripten::function("readJournal", &readJournal);
  emscripten::function("replayJournal", &replayJournal);
  emscripten::function("journalKey", &journalKey);
  emscripten::function("bytesHash", &bytesHash);
}
