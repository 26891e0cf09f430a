#pragma once
// Writing results: the window's save path for an edited document, and the
// one place where the tool puts bytes into a file.
#include <optional>
#include <string>

#include "bytes.h"
#include "io/fd.h"

namespace qv {
class CsvDocument;
}

namespace qv::cli {

// Where the result of an edit goes; "-" is standard output.
struct Target {
  std::string path;
  bool sameAsInput = false;
};

// -o OUT when given, else the file itself.
Target targetOf(const std::string& file, const std::optional<std::string>& out);

// Puts the bytes at the target: replaced atomically (the old content stays
// whole on any failure), or written to standard output for "-". Throws
// Refused with "保存に失敗しました:…".
void writeResult(const std::string& target, ByteView bytes);

// What becomes of text the encoding cannot write: with `usualForms` each
// character that has a usual form in the encoding (encoding/variants.h) is
// written so; anything left is refused unless `questionMarks` (then "?").
struct Lossy {
  bool questionMarks = false;
  bool usualForms = false;
};

// The window's save: text the encoding cannot write is refused unless
// `lossy` allows it; the edited cells are spliced into a copy of
// the bytes, every other cell of the copy is checked against the original,
// and only then is the copy written. A document without changes is not
// written back over its own file.
void saveDocument(const CsvDocument& doc, const Target& target, Lossy lossy = {});

// The same save for a document holding only cell edits, without a copy of
// the whole result in memory: the bytes between the edits are copied by the
// system from `source` (the open file the document's bytes were read from)
// into the file beside the target, the edited cells' bytes are written
// between them, and the written file is read back and checked like the
// copy before it takes the target's place. With many edits (a merge's),
// where a copy per stretch costs more than the copying, the planned output
// is checked first and then written from the document's own bytes, many
// pieces to a call. Where that cannot be done (no source, standard output,
// a target written in place) it is saveDocument.
void saveEdits(const CsvDocument& doc, const io::Fd& source, const Target& target, Lossy lossy);

// "{label} で表現できない文字が {n} 文字あります。…" for a refused lossy write.
std::string lossyRefusal(const std::string& label, std::size_t count);

}  // namespace qv::cli
