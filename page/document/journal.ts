// The recovery journal of a document, kept by the core beside its history
// (core/document/journal.h): the page takes the new bytes now and then and
// has the host append them to the journal's file; opening a file with a
// journal reads it and replays it through the core's own operations.
import type { JournalInfoRecord } from "qvcore";
import { coreNow } from "./core";

export type JournalInfo = JournalInfoRecord;

export interface JournalReplay {
  readonly applied: number;
  readonly total: number;
  // "", "truncated", "version", "mismatch" (replay again with applied - 1) or "unknown".
  readonly problem: string;
}

export interface DocumentJournal {
  // Records every operation from now on.
  start(): void;
  // The bytes recorded since the last take (after the journal's opening and
  // its binding when `fresh`), null when there are none.
  take(path: string, stamp: string, label: string): { bytes: Uint8Array; fresh: boolean } | null;
  // Operations recorded since the journal began or the document was saved.
  readonly ops: number;
  // The hash of the bytes the document was opened from, as a binding holds it.
  readonly savedHash: string;
  // Replays at most `limit` operations (all when negative).
  replay(bytes: Uint8Array, limit?: number): JournalReplay;
}

export function journalOf(address: number): DocumentJournal {
  const core = coreNow();
  return {
    start: () => core.journalStart(address),
    take: (path, stamp, label) => core.journalTake(address, path, stamp, label),
    get ops() {
      return core.journalOps(address);
    },
    get savedHash() {
      return core.savedHash(address);
    },
    replay: (bytes, limit = -1) => core.replayJournal(address, bytes, limit),
  };
}

// The binding and the number of operations of a journal's bytes.
export function readJournal(bytes: Uint8Array): JournalInfo {
  return coreNow().readJournal(bytes);
}

// The hash of bytes, as a binding holds the hash of a file's.
export function bytesHash(bytes: Uint8Array): string {
  return coreNow().bytesHash(bytes);
}

// The key that names the journals of a path.
export function journalKey(path: string): string {
  return coreNow().journalKey(path);
}
