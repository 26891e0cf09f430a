#pragma once
// The recovery journals' files, for the page (which keeps their format in
// the core): one folder per user, under the state home, named after the
// application; the folder is 0700, the files 0600, and a symbolic link in
// it is never followed. The host only appends, reads, lists and removes.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qv::host {

// Whether `name` may name a journal: [0-9a-z-]{1,80} and ".qvj".
bool isJournalName(const std::string& name);

struct JournalEntry {
  std::string name;
  std::uint64_t size = 0;
  std::int64_t modifiedMs = 0;
  bool live = false;  // a window (this one included) is writing it
};

// Each returns 0 or an errno. The folder is made when missing.
int listJournals(const std::string& dir, std::vector<JournalEntry>& out);
// Appends (or, `fresh`, writes the file anew, atomically); the bytes reach
// the disk shortly after on a thread of their own: the call never waits for it.
// With `basePath`, a journal begun anew also keeps a copy of the file it
// belongs to (the bytes its operations were made on), taken on a thread of
// its own and kept only when the file still has `baseStamp` after the copy:
// a journal whose file another program changed can still be replayed.
int appendJournal(const std::string& dir, const std::string& name, std::span<const std::uint8_t> bytes, bool fresh,
                  const std::string& basePath = {}, const std::string& baseStamp = {});
// The journal, or (base) the copy of its file.
int readJournal(const std::string& dir, const std::string& name, std::vector<std::uint8_t>& out, bool base = false);
int removeJournal(const std::string& dir, const std::string& name);

// The journals the page in the window has written to since it was loaded,
// held locked so that other windows see them as live: a deliberate close
// (after the page's question, or with nothing unsaved) removes them; a page
// that ended or was reloaded owns none any more, and they are free to be
// restored.
void forgetJournalOwners();
void removeOwnedJournals(const std::string& dir);

}  // namespace qv::host
