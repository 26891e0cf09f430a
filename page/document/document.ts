// The page's CsvDocument: one open file, held by the WebAssembly core. This is
// a thin typed facade: the bytes, the index and the edit overlay live in the
// core, and every value read from here is a copy (never a view of WebAssembly
// memory, which a later call may move by growing it).
//
// A document holds WebAssembly memory until dispose() is called; the page
// calls it when it replaces the current document. Should one be dropped
// without that, a FinalizationRegistry frees it when it is collected.
import type { ColumnSummaryRecord, CsvDocumentCore, LossReport, QuoteFaults } from "qvcore";
import { coreNow, type DelimiterInfo, type EncodingInfo, type OpenHints } from "./core";
import { journalOf, type DocumentJournal } from "./journal";

export type { DelimiterInfo, EncodingInfo, OpenHints, QuoteFaults };

export interface CellSpan {
  readonly start: number;
  readonly end: number;
  readonly quoted: boolean;
  readonly cStart: number;
  readonly cEnd: number;
}

export type EolKind = "crlf" | "lf" | "cr" | "none";

// A cell a block's write would replace much of the file in (see largeCellIn).
export interface LargeCell {
  row: number;
  col: number;
  bytes: number;
  unclosed: boolean;
}

// A replacement of body bytes [start, end) (body offsets, after the byte-order mark).
export interface ByteSplice {
  readonly start: number;
  readonly end: number;
  readonly bytes: Uint8Array;
}

// A pending edit of cell (r, c) as the replacement of its whole span. A cell
// past the end of its row has start == end at the row's end, and its bytes
// begin with the delimiters that bring the row up to its column.
export interface CellMark extends ByteSplice {
  readonly r: number;
  readonly c: number;
}

export interface SpliceSaveResult {
  readonly out: Uint8Array;
  readonly marks: CellMark[];
}

// ng holds "{row},{column}: 行/列欠落" or "{row},{column}: バイト差異", in row order.
export interface VerifyResult {
  readonly checked: number;
  readonly ng: string[];
}

// The figures of one column, as the core gathers them (column_stats.h).
export type ColumnSummary = ColumnSummaryRecord;
export interface ColumnStatsRun {
  add(r0: number, r1: number): void;
  summary(topCount: number, bins: number): ColumnSummary;
  close(): void;
}

// Find options; area is a block of cells [r0, c0, r1, c1], bounds included.
export interface FindOptions {
  readonly matchCase?: boolean;
  readonly wholeCell?: boolean;
  readonly regex?: boolean;
  readonly area?: readonly [number, number, number, number];
}
export interface FindList {
  readonly cells: Uint32Array;
  readonly skipped: number;
  readonly error: string;
}
export interface FindReplaced {
  readonly written: number;
  readonly matches: Uint32Array;
  readonly skipped: number;
  readonly error: string;
}
function findRecord(o: FindOptions) {
  return {
    matchCase: !!o.matchCase,
    wholeCell: !!o.wholeCell,
    regex: !!o.regex,
    area: o.area ? ([o.area[0], o.area[1], o.area[2], o.area[3]] as [number, number, number, number]) : undefined,
  };
}

export interface SortOptions {
  readonly desc?: boolean;
  readonly numeric?: boolean;
  // Header rows that keep their place.
  readonly skipRows?: number;
}

// One column's condition: op "contains", "equals", "empty", "nonempty",
// "notcontains", "regex", "gt", "ge", "lt", "le", "range" (value to value2)
// or "values" (any other op tests as "contains"); the rules are
// core/document/filter.h.
export interface FilterCondition {
  readonly col: number;
  readonly op: string;
  readonly value: string;
  readonly value2?: string;
  readonly values?: readonly string[];
}

// rows: lines of values in the text; width: the most values of any line;
// changed: cells written.
export interface TsvPasteResult {
  readonly rows: number;
  readonly width: number;
  readonly changed: number;
}

export interface ConvertResult {
  readonly out: Uint8Array;
  readonly lossy: number;
}

// The core ran out of memory building a new buffer; nothing was changed.
export class CsvMemoryError extends Error {
  constructor() {
    super("メモリが足りないため処理できません。");
    this.name = "CsvMemoryError";
  }
}

// The index of the body, read on demand: `rows.at(r)` builds row r's spans
// when asked, so that no list of every span is ever made.
export interface CsvIndex {
  readonly eol: EolKind;
  readonly delim: number;
  readonly rows: { readonly length: number; at(row: number): CellSpan[] | undefined };
}

export type OpenFailureCode = "too-large" | "out-of-memory" | "unknown-encoding" | "bad-delimiter";

// Why a file could not be opened; the message is for the user.
export class CsvOpenError extends Error {
  constructor(
    readonly code: OpenFailureCode,
    readonly byteLength: number,
    manualLabel: string | null,
  ) {
    super(
      code === "too-large"
        ? `ファイルが大きすぎて開けません（${byteLength} バイト）。`
        : code === "unknown-encoding"
          ? `文字コード「${manualLabel ?? ""}」では開けません。`
          : code === "bad-delimiter"
            ? "区切り文字には引用符・改行以外の ASCII 文字を 1 文字だけ指定してください。"
            : `メモリが足りないため開けません（${byteLength} バイト）。`,
    );
    this.name = "CsvOpenError";
  }
}


const registry = new FinalizationRegistry<CsvDocumentCore>((core) => core.delete());

// The largest file the page opens. WebAssembly memory is 4 GiB; the
// document holds the file once and its index (4 bytes a field, 8 a row:
// about half the file for fields of ten bytes), and a save adds only a piece
// of 64 MB, writing the edits into the document's own bytes afterwards. 2 GiB
// leaves room for that; a file of much shorter fields may still run out of
// memory on opening, which then says so and keeps the open document.
export const maxFileBytes = 2 * 2 ** 30;

// Room in WebAssembly memory for a file of `size` bytes: filled in place
// (the host's bridge copies a file's pieces straight into it), then opened
// as a document, which takes it over. Throws CsvOpenError when the file is
// larger than the page opens or memory ran out.
export class ByteReservation {
  #address: number;
  readonly size: number;

  constructor(size: number) {
    if (size > maxFileBytes) throw new CsvOpenError("too-large", size, null);
    this.#address = coreNow().allocBytes(size);
    if (!this.#address) throw new CsvOpenError("out-of-memory", size, null);
    this.size = size;
  }

  // The reserved bytes [offset, offset + length) as a view of WebAssembly
  // memory: valid only until the next call into the core, so it is taken
  // right before it is filled and never kept.
  view(offset = 0, length = this.size - offset): Uint8Array {
    if (!this.#address) throw new Error("the reservation was released");
    if (offset < 0 || length < 0 || offset + length > this.size) throw new RangeError("outside the reservation");
    return new Uint8Array(coreNow().HEAPU8.buffer, this.#address + offset, length);
  }

  // Once the first `filled` bytes are in: more room for the file's index
  // behind the reservation where they show it will need it (short fields).
  growIndexRoom(filled: number): void {
    if (this.#address) coreNow().growIndexRoom(this.#address, filled, this.size);
  }

  // A new document over the filled bytes (see CsvDocument.open).
  open(
    fileName = "",
    manualLabel: string | null = null,
    delimiter: number | null = null,
    expectedDelimiter: number | null = null,
  ): CsvDocument {
    const address = this.#take();
    const handle = new (coreNow().CsvDocumentCore)(
      address,
      this.size,
      fileName,
      manualLabel ?? "",
      delimiter ?? -1,
      expectedDelimiter ?? -1,
    );
    const failure = handle.failure();
    if (failure) {
      handle.delete();
      throw new CsvOpenError(failure as OpenFailureCode, this.size, manualLabel);
    }
    return CsvDocument.adopt(handle);
  }

  // Gives the memory back; nothing when a document took it over.
  release(): void {
    if (this.#address) coreNow().freeBytes(this.#take());
  }

  #take(): number {
    const address = this.#address;
    if (!address) throw new Error("the reservation was released");
    this.#address = 0;
    return address;
  }
}

// A save's output, planned in the core and never held whole: checked there,
// built a piece at a time for the bridge to write, and then written into the
// document's own bytes. dispose() gives its memory back.
export class PreparedSave {
  constructor(
    readonly byteLength: number,
    readonly verify: () => VerifyResult,
    // Bytes [offset, offset + length) built as a view of WebAssembly memory,
    // valid only until the next call into the core; throws CsvMemoryError
    // when memory ran out.
    readonly view: (offset: number, length: number) => Uint8Array,
    readonly copy: () => Uint8Array,
    // markSaved with these bytes (see CsvDocument.markSaved); throws
    // CsvMemoryError when memory ran out (the document is then unchanged).
    readonly markSaved: () => boolean,
    readonly dispose: () => void,
  ) {}
}

export type { LossReport };

// What to do with a fold (an edit written into the bytes by a structural
// edit, an undo or a redo) that would write characters the encoding cannot
// hold: write each as "?", write those that have one in their usual form in
// the encoding (〜 as ～ in Shift_JIS) and the rest as "?", or (null) not
// make the step at all.
export type LossyAnswer = "question-marks" | "usual-forms" | null;
export type LossyFoldQuestion = (doc: CsvDocument, report: LossReport) => LossyAnswer;

// Who is asked; without anyone such a step is not made.
let askLossyFold: LossyFoldQuestion | null = null;
export function onLossyFold(ask: LossyFoldQuestion | null): void {
  askLossyFold = ask;
}

export class CsvDocument {
  readonly #core: CsvDocumentCore;
  readonly #enc: EncodingInfo;
  readonly #delimiter: DelimiterInfo;
  readonly #hints: OpenHints;
  #disposed = false;
  #declined = false;  // the last step's fold was declined

  private constructor(core: CsvDocumentCore) {
    this.#core = core;
    this.#enc = Object.freeze(core.enc());
    this.#delimiter = Object.freeze(core.delimiter());
    this.#hints = Object.freeze(core.hints());
    registry.register(this, core, this);
  }

  // A new document over the bytes, with the encoding detected or, given a
  // label ("utf-8", "shift-jis", "euc-jp", "iso-2022-jp"), chosen, and the
  // delimiter detected (with `expectedDelimiter` as its prior, where given)
  // or, given its byte, chosen. The core must be loaded (loadCore). Throws
  // CsvOpenError when the file cannot be held.
  static open(
    bytes: Uint8Array,
    fileName = "",
    manualLabel: string | null = null,
    delimiter: number | null = null,
    expectedDelimiter: number | null = null,
  ): CsvDocument {
    const room = new ByteReservation(bytes.length);
    room.view().set(bytes);
    return room.open(fileName, manualLabel, delimiter, expectedDelimiter);
  }

  // A document over a core document handle (from a ByteReservation).
  static adopt(core: CsvDocumentCore): CsvDocument {
    return new CsvDocument(core);
  }

  // Frees the document's WebAssembly memory; the document is unusable afterwards.
  dispose(): void {
    if (this.#disposed) return;
    this.#disposed = true;
    registry.unregister(this);
    this.#core.delete();
  }

  // The recovery journal of this document (journal.ts).
  get journal(): DocumentJournal {
    return journalOf(this.#c.address());
  }

  get #c(): CsvDocumentCore {
    if (this.#disposed) throw new Error("the document has been disposed");
    return this.#core;
  }

  // A copy of the current bytes of the whole file, byte-order mark included.
  get u8(): Uint8Array {
    return this.#c.u8();
  }
  // The length of u8, without copying it.
  get byteLength(): number {
    return this.#c.byteLength();
  }
  // A copy of the bytes as opened or last saved.
  get origU8(): Uint8Array {
    return this.#c.origU8();
  }
  get enc(): EncodingInfo {
    return this.#enc;
  }
  // The byte that splits the fields, as detected or chosen on opening.
  get delimiter(): DelimiterInfo {
    return this.#delimiter;
  }
  // What opening noticed about the bytes (another likely encoding, not text).
  get hints(): OpenHints {
    return this.#hints;
  }
  get idx(): CsvIndex {
    const core = this.#c;
    const rows = this.rows;
    return {
      eol: core.eol() as EolKind,
      delim: core.delim(),
      rows: {
        length: rows,
        at: (row: number) => {
          if (!Number.isInteger(row) || row < 0 || row >= rows) return undefined;
          const spans: CellSpan[] = [];
          for (let c = 0, n = core.fieldCount(row); c < n; ++c) spans.push(core.cellSpan(row, c)!);
          return spans;
        },
      },
    };
  }
  get fileName(): string {
    return this.#c.fileName();
  }
  set fileName(name: string) {
    this.#c.setFileName(name);
  }
  // A copy of the edit overlay: cell key "{row},{column}" → text.
  get edits(): Map<string, string> {
    return new Map(this.#c.edits());
  }
  // A copy of the keys of every cell edited since opening or saving.
  get dirtyCells(): Set<string> {
    return new Set(this.#c.dirtyCells());
  }
  get structDirty(): boolean {
    return this.#c.structDirty();
  }
  get off(): number {
    return this.#c.off();
  }
  get rows(): number {
    return this.#c.rows();
  }
  get cols(): number {
    return this.#c.cols();
  }
  get dirty(): boolean {
    return this.#c.dirty();
  }
  get editCount(): number {
    return this.#c.editCount();
  }
  // An unclosed quote, and fields with bytes after their closing quote, in the
  // bytes as indexed (edits not yet folded in do not count).
  get quoteFaults(): QuoteFaults {
    return this.#c.quoteFaults();
  }
  get unrepresentableCount(): number {
    return this.#c.unrepresentableCount();
  }

  isDirty(row: number, col: number): boolean {
    return this.#c.isDirty(row, col);
  }
  get(row: number, col: number): string {
    return this.#c.get(row, col);
  }
  set(row: number, col: number, text: string): void {
    this.#c.set(row, col, text);
  }
  applySet(row: number, col: number, text: string): void {
    this.#c.applySet(row, col, text);
  }
  cellText(row: number, col: number): string {
    return this.#c.cellText(row, col);
  }
  cellSpan(row: number, col: number): CellSpan | null {
    return this.#c.cellSpan(row, col);
  }
  fieldBytes(text: string): Uint8Array {
    return this.#c.fieldBytes(text);
  }
  // What an edit of the cell would replace: whether the bytes can take an
  // edit there at all (not past the end of a row that ends in an unclosed
  // quote), how many bytes the cell holds, and whether it is an unclosed
  // quote's field (everything from there to the end of the file).
  cellBytes(row: number, col: number): { holds: boolean; bytes: number; unclosed: boolean } {
    return this.#c.cellBytes(row, col);
  }
  unrepresentable(row: number, col: number): number {
    return this.#c.unrepresentable(row, col);
  }
  eolBytes(): Uint8Array {
    return this.#c.eolBytes();
  }
  // The document's line break as text, which an edit gives a cell without one.
  lineBreak(): string {
    return String.fromCharCode(...this.eolBytes());
  }
  rowStart(row: number): number {
    return this.#c.rowStart(row);
  }

  // The rows that fail any of the conditions (tested in order on the text
  // each cell shows), as a bitmap: bit r % 32 of word r / 32. The first
  // headerRows rows are never rejected.
  filterRows(conditions: readonly FilterCondition[], headerRows: number): Uint32Array {
    const list = conditions.map((c) => ({ col: c.col, op: c.op, value: c.value, value2: c.value2 ?? "", values: c.values ? [...c.values] : [] }));
    return coreNow().filterRejectedRows(this.#c.address(), list, headerRows);
  }

  // ---- History ----

  // Runs fn as one undo step: everything it records is undone and redone
  // together. The transaction is closed even when fn throws.
  transact<T>(fn: () => T): T {
    const core = this.#c;
    core.openTransaction();
    try {
      return fn();
    } finally {
      core.closeTransaction();
    }
  }
  // Whether a step was undone (false when there was none, or a transaction
  // is open, or its fold was declined: see onLossyFold).
  undo(): boolean {
    return this.#folding(() => this.#c.undo());
  }
  redo(): boolean {
    return this.#folding(() => this.#c.redo());
  }

  // Runs a step that may fold; when the core refused its fold (nothing
  // changed), asks, and runs it again as answered.
  #folding<T>(step: () => T): T {
    const core = this.#c;
    this.#declined = false;
    const first = step();
    const report = core.takeFoldRefusal();
    if (!report) return first;
    const answer = askLossyFold?.(this, report) ?? null;
    this.#declined = answer === null;
    if (answer === null) return first;
    core.setLossyFold(answer === "usual-forms" ? 2 : 1);
    try {
      return step();
    } finally {
      core.setLossyFold(0);
      core.takeFoldRefusal();
    }
  }

  // Whether the last step that folds (an undo, redo, structural edit or
  // merge) was not made because its fold was declined.
  get foldDeclined(): boolean {
    return this.#declined;
  }

  // The pending edits' characters that the encoding cannot write, the first
  // firstCells cells named (in reading order).
  lossReport(firstCells = 3): LossReport {
    return this.#c.lossReport(firstCells);
  }
  canUndo(): boolean {
    return this.#c.canUndo();
  }
  canRedo(): boolean {
    return this.#c.canRedo();
  }

  // ---- Clipboard blocks ----

  // The clipboard text of the rows and columns in the runs, pairs (from, to)
  // of numbers in ascending order: one line per row, values joined by TABs.
  copyTsv(rowRuns: Uint32Array, colRuns: Uint32Array): string {
    return coreNow().copyTsv(this.#c.address(), rowRuns, colRuns);
  }
  // Writes the text's values from (row, col) on as one undo step, dropping
  // those outside the document and writing only cells that change.
  pasteTsv(row: number, col: number, text: string): TsvPasteResult {
    return coreNow().pasteTsv(this.#c.address(), row, col, text);
  }
  // Empties the cells of the rectangle, as one undo step or one per cell;
  // the number of cells that changed.
  clearBlock(r0: number, r1: number, c0: number, c1: number, oneStep: boolean): number {
    return coreNow().clearBlock(this.#c.address(), r0, r1, c0, c1, oneStep);
  }
  // The same onto the rows and columns of the runs only (the ones a view
  // shows): the text's i-th row lands on the runs' i-th row, its j-th value
  // on their j-th column.
  pasteTsvInto(rowRuns: Uint32Array, colRuns: Uint32Array, text: string): TsvPasteResult {
    return coreNow().pasteTsvInto(this.#c.address(), rowRuns, colRuns, text);
  }
  clearRuns(rowRuns: Uint32Array, colRuns: Uint32Array, oneStep: boolean): number {
    return coreNow().clearRuns(this.#c.address(), rowRuns, colRuns, oneStep);
  }
  // The first cell of the runs whose replacement would drop more than
  // `threshold` of the file's bytes, or the field of an unclosed quote.
  largeCellIn(rowRuns: Uint32Array, colRuns: Uint32Array, threshold: number): LargeCell | null {
    return coreNow().largeCellIn(this.#c.address(), rowRuns, colRuns, threshold);
  }

  // ---- Find and replace ----

  // Every cell whose text contains the query without regard to case, as
  // row, column pairs in reading order: edited cells by their edited text,
  // every row and column of the document included.
  findCells(query: string): Uint32Array {
    return coreNow().findCells(this.#c.address(), query);
  }
  // Replaces every occurrence of find (compared without regard to case) by
  // the replacement, both literal, in each listed cell; writes only cells
  // whose text changes, all as one undo step. cells should be findCells(find)
  // as it stands: matches is then that list after the replacement.
  replaceCells(cells: Uint32Array, find: string, replacement: string): { written: number; matches: Uint32Array } {
    const result = coreNow().replaceCells(this.#c.address(), cells, find, replacement);
    if (!result) throw new RangeError("a listed cell lies outside the document");
    return result;
  }

  // The same under the find options, in one call each (the rules are
  // core/document/pattern.h): list() the cells of the area, or of the whole
  // document, that match; replace() in listed cells, as one undo step. A
  // bad pattern gives its Japanese error and lists nothing; skipped counts
  // the cells given up on (none with the core's linear-time engine).
  readonly find = {
    list: (query: string, options: FindOptions): FindList => {
      return coreNow().findCellsWith(this.#c.address(), query, findRecord(options));
    },
    replace: (cells: Uint32Array, find: string, replacement: string, options: FindOptions): FindReplaced => {
      const result = coreNow().replaceCellsWith(this.#c.address(), cells, find, replacement, findRecord(options));
      if (!result) throw new RangeError("a listed cell lies outside the document");
      return result;
    },
    // Why a text is no valid pattern (Japanese), or "" when it is one.
    patternError: (pattern: string): string => coreNow().patternError(pattern),
  };

  // ---- Data tools ----

  // Duplicate rows: list() the rows below the header rows whose values in
  // the key columns (every column for none) equal an earlier row's;
  // remove() them (ascending) as one undo step.
  readonly dedupe = {
    list: (keys: readonly number[], headerRows: number): Uint32Array => {
      return coreNow().duplicateRows(this.#c.address(), Uint32Array.from(keys), headerRows);
    },
    remove: (rows: Uint32Array): boolean =>
      this.#folding(() => {
        const outcome = coreNow().deleteRowList(this.#c.address(), rows);
        if (outcome === "memory") fail();
        return outcome === "changed";
      }),
  };

  // Column statistics (core/document/column_stats.h): begin() a gathering
  // over one column, add() rows in pieces, summary() the figures so far,
  // close() to free it (also when stopped early).
  readonly stats = {
    begin: (col: number): ColumnStatsRun => {
      const core = new (coreNow().ColumnStatsCore)(this.#c.address(), col);
      return {
        add: (r0: number, r1: number) => core.add(r0, r1),
        summary: (topCount: number, bins: number) => core.summary(topCount, bins),
        close: () => core.delete(),
      };
    },
  };

  // Fill down: the first row's text of each column into the other rows, runs
  // being pairs (from, to) ascending; one undo step; the cells changed.
  readonly fill = {
    down: (rowRuns: Uint32Array, colRuns: Uint32Array): number => {
      return coreNow().fillDown(this.#c.address(), rowRuns, colRuns);
    },
  };

  // ---- Structural edits and merge ----
  // Each folds the pending edits into the bytes first and is one undo step of
  // its own; out-of-range arguments are clamped or make it do nothing.

  // count new rows of empty fields in front of row at (at rows: appended).
  insertRows(at: number, count: number): void {
    this.#folding(() => changed(this.#c.insertRows(at, count)));
  }
  deleteRows(at: number, count: number): void {
    this.#folding(() => changed(this.#c.deleteRows(at, count)));
  }
  // The rows of the runs (pairs (from, to), ascending), the rows between them kept.
  deleteRowRuns(runs: Uint32Array): void {
    this.#folding(() => changed(this.#c.deleteRowRuns(runs)));
  }
  // count new empty fields in front of column at, in every row that reaches it.
  insertCols(at: number, count: number): void {
    this.#folding(() => changed(this.#c.insertCols(at, count)));
  }
  deleteCols(at: number, count: number): void {
    this.#folding(() => changed(this.#c.deleteCols(at, count)));
  }
  // Stable sort of the rows below the first skipRows by one column: text in
  // UTF-16 code-unit order, or the number each text begins with. The number
  // of rows sorted, 0 when the order did not change (nothing is recorded then).
  sortRows(col: number, options: SortOptions = {}): number {
    const sorted = this.#folding(() =>
      this.#c.sortRows(col, options.desc ?? false, options.numeric ?? false, options.skipRows ?? 0),
    );
    return sorted < 0 ? fail() : sorted;
  }
  // Moves the block of count columns at from so that it begins at to; true when anything moved.
  moveCols(from: number, count: number, to: number): boolean {
    return this.#folding(() => changed(this.#c.moveCols(from, count, to)));
  }
  // Why other cannot be appended to this document, or null when it can.
  mergeProblem(other: CsvDocument): string | null {
    return this.#c.mergeProblem(other.#c) || null;
  }
  // Appends other's rows after leaving out its first leaveOut rows; the number
  // of rows appended. Throws an Error with the problem text as its message when
  // mergeProblem finds one. other is only read.
  mergeCsv(other: CsvDocument, leaveOut = 1): number {
    const result = this.#folding(() => this.#c.mergeCsv(other.#c, leaveOut));
    if (typeof result === "string") throw new Error(result);
    return result ?? fail();
  }

  // ---- Splice engine and save ----

  // Pending edits as replacements, ascending by start.
  pendingMarks(): CellMark[] {
    return this.#c.pendingMarks();
  }
  // A new buffer: the bytes with the splices applied (the document is not changed).
  buildOutRaw(splices: readonly ByteSplice[]): Uint8Array {
    return this.#c.buildOutRaw([...splices]) ?? fail();
  }
  buildOut(marks: readonly CellMark[]): Uint8Array {
    return this.#c.buildOut([...marks]) ?? fail();
  }
  // Folds the pending edits, with the extra splices, into the bytes.
  // A declined fold changes nothing (see onLossyFold).
  materialize(splices: readonly ByteSplice[] = []): void {
    const done = this.#folding(() => this.#c.materialize([...splices]));
    if (!done && !this.#declined) fail();
  }
  // The bytes to write: only the edited cells' spans replaced.
  spliceSave(): SpliceSaveResult {
    const { out, marks } = this.#c.spliceSave();
    return { out: out ?? fail(), marks };
  }
  // Checks that every cell not marked has kept its exact bytes in out.
  verify(out: Uint8Array, marks: readonly CellMark[]): VerifyResult {
    return this.#c.verify(out, [...marks]);
  }
  // Call after `written` (the out of spliceSave) has been written. When the
  // document still holds exactly that content it becomes clean and its
  // history is cleared (true). When it changed while the write was under way,
  // the written bytes only become the baseline and every later change stays
  // pending (false).
  markSaved(written: Uint8Array): boolean {
    return this.#c.markSaved(written);
  }
  // spliceSave for a save that writes through the bridge: the output is
  // built a piece at a time in WebAssembly memory and never whole.
  // With usualForms, each character the encoding cannot write that has a
  // usual form in it is written so (see onLossyFold); the rest as "?".
  prepareSave(usualForms = false): PreparedSave {
    const length = this.#c.prepareSave(usualForms);
    let live = true;
    const core = () => {
      if (!live) throw new Error("the prepared save was disposed");
      return this.#c;
    };
    return new PreparedSave(
      length,
      () => core().verifyPrepared(),
      (offset, n) => core().preparedPiece(offset, n) ?? fail(),
      () => core().preparedCopy() ?? fail(),
      () => {
        const outcome = core().markPreparedSaved();
        return outcome < 0 ? fail() : outcome > 0;
      },
      () => {
        if (live && !this.#disposed) this.#core.dropPrepared();
        live = false;
      },
    );
  }
  // At most maxUnits code units of get(row, col), decoding only the cell's
  // first bytes: what the grid draws of a cell, however long it is.
  getPrefix(row: number, col: number, maxUnits: number): string {
    return this.#c.getPrefix(row, col, maxUnits);
  }
  // The content (pending edits included) re-encoded for the label, and with
  // another delimiter its fields written anew; the document is not changed.
  convertSave(label: string, options: { bom?: boolean; delimiter?: number } = {}): ConvertResult {
    const result = this.#c.convertSave(label, options.bom ?? false, options.delimiter ?? -1);
    if (!result) throw new Error(`文字コード「${label}」には変換できません。`);
    return result;
  }
}

// Whether a structural edit changed the bytes; throws when memory ran out.
function changed(outcome: number): boolean {
  if (outcome < 0) fail();
  return outcome > 0;
}

function fail(): never {
  throw new CsvMemoryError();
}

// The arrays joined, in order, into one new array.
export function concatBytes(parts: readonly Uint8Array[]): Uint8Array {
  let total = 0;
  for (const p of parts) total += p.length;
  const out = new Uint8Array(total);
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

// The indexer alone, over bytes copied into WebAssembly memory once: for
// measuring it. run() indexes them and gives the number of fields.
export function indexProbe(bytes: Uint8Array, delimiter = 0x2c): { run(): number; dispose(): void } {
  const core = coreNow();
  const address = core.allocBytes(bytes.length);
  if (!address) throw new CsvOpenError("out-of-memory", bytes.length, null);
  core.HEAPU8.set(bytes, address);
  let freed = false;
  return {
    run: () => core.indexFieldCount(address, bytes.length, delimiter),
    dispose: () => {
      if (!freed) core.freeBytes(address);
      freed = true;
    },
  };
}
