// The WebAssembly build of the document core (core/wasm), as the page sees it.
// Only page/document/ imports this module.
declare module "qvcore" {
  export interface EncodingInfo {
    name: string;
    bom: number;
    label: string;
  }
  // The byte that splits fields; `guessed`: read from the content where the
  // file's name did not say so; `label`: its name for the user ("タブ").
  export interface DelimiterInfo {
    byte: number;
    guessed: boolean;
    chosen: boolean;
    label: string;
  }
  // reopenAs: an encoding the file more likely is ("euc-jp", "iso-2022-jp"), or "".
  export interface OpenHints {
    reopenAs: string;
    binary: boolean;
  }
  // Fields whose quotes do not end where the field does; cells as [row, col].
  export interface QuoteFaults {
    unclosed: [number, number] | null;
    firstStray: [number, number] | null;
    strayCount: number;
  }
  export interface QvCoreModule {
    detectEncoding(bytes: Uint8Array): EncodingInfo;
    // Decoder number for a decoder label, -1 for any other text.
    encodingId(label: string): number;
    // undefined for an unknown decoder number.
    decodeBytes(id: number, bytes: Uint8Array): string | undefined;
    // Cell k is bytes[ends[k-1] .. ends[k]) (from 0 for the first), each decoded
    // by itself; undefined for an unknown decoder or ends that do not rise
    // within the bytes.
    decodeCells(id: number, bytes: Uint8Array, ends: Uint32Array): string[] | undefined;
    // false for an unknown label.
    encoderHas(label: string, codePoint: number): boolean;
    // A new array (never a view of the core's memory); undefined for an unknown label.
    encodeText(label: string, text: string): Uint8Array | undefined;
    // -1 for an unknown label.
    unrepresentableCount(label: string, text: string): number;
    bomBytes(label: string): Uint8Array;

    // The WebAssembly memory; replaced whenever memory grows, so read it anew
    // after any call that may allocate.
    readonly HEAPU8: Uint8Array;
    // A block of WebAssembly memory (0 when memory ran out), for a document to take over.
    allocBytes(size: number): number;
    growIndexRoom(address: number, filled: number, size: number): void;
    freeBytes(address: number): void;
    // The indexer alone over bytes already in memory: the number of fields, -1 on failure.
    indexFieldCount(address: number, size: number, delimiter: number): number;
    // The fast scanner of this build and the portable one agree with the
    // reference reader on the bytes (false also when the build lacks SIMD128);
    // the delimiter plus 0x100 reads the bytes as Shift_JIS.
    indexMatchesReference(bytes: Uint8Array, delimiter: number): boolean;
    // Bit r % 32 of word r / 32 set for each row the conditions reject; the
    // first headerRows rows never are.
    filterRejectedRows(address: number, conditions: FilterConditionRecord[], headerRows: number): Uint32Array;
    // delimiter: the chosen byte, or -1 to detect it; expected: the prior of
    // that detection, or -1 for the file name's.
    CsvDocumentCore: new (
      address: number,
      size: number,
      fileName: string,
      manualLabel: string,
      delimiter: number,
      expected: number,
    ) => CsvDocumentCore;

    // Clipboard blocks (core/wasm/bind_clipboard.cpp); `doc` is CsvDocumentCore.address().
    // Runs are pairs (from, to) of the row and column numbers copied.
    copyTsv(doc: number, rowRuns: Uint32Array, colRuns: Uint32Array): string;
    pasteTsv(doc: number, row: number, col: number, text: string): { rows: number; width: number; changed: number };
    clearBlock(doc: number, r0: number, r1: number, c0: number, c1: number, oneStep: boolean): number;
    pasteTsvInto(doc: number, rowRuns: Uint32Array, colRuns: Uint32Array, text: string): { rows: number; width: number; changed: number };
    clearRuns(doc: number, rowRuns: Uint32Array, colRuns: Uint32Array, oneStep: boolean): number;
    largeCellIn(
      doc: number,
      rowRuns: Uint32Array,
      colRuns: Uint32Array,
      threshold: number,
    ): { row: number; col: number; bytes: number; unclosed: boolean } | null;
    parseTsv(text: string): string[][];
    // Find and replace (core/wasm/bind_find.cpp), on a document's address().
    // Cell lists are row, column pairs in reading order.
    findCells(document: number, query: string): Uint32Array;
    // null when a listed cell lies outside the document.
    replaceCells(
      document: number,
      cells: Uint32Array,
      find: string,
      replacement: string,
    ): { written: number; matches: Uint32Array } | null;
    // The recovery journal (page/document/journal.ts).
    journalStart(document: number): void;
    journalTake(document: number, path: string, stamp: string, label: string): { bytes: Uint8Array; fresh: boolean } | null;
    journalOps(document: number): number;
    savedHash(document: number): string;
    readJournal(bytes: Uint8Array): JournalInfoRecord;
    replayJournal(document: number, bytes: Uint8Array, limit: number): { applied: number; total: number; problem: string };
    journalKey(path: string): string;
    bytesHash(bytes: Uint8Array): string;
    // The same under the find options (core/document/pattern.h); area is
    // [r0, c0, r1, c1], bounds included.
    findCellsWith(document: number, query: string, options: FindOptionsRecord): FindListRecord;
    replaceCellsWith(
      document: number,
      cells: Uint32Array,
      find: string,
      replacement: string,
      options: FindOptionsRecord,
    ): (FindReplaceRecord & { matches: Uint32Array }) | null;
    // Data tools (core/wasm/bind_tools.cpp).
    duplicateRows(document: number, keys: Uint32Array, headerRows: number): Uint32Array;
    deleteRowList(document: number, rows: Uint32Array): "changed" | "unchanged" | "memory";
    fillDown(document: number, rowRuns: Uint32Array, colRuns: Uint32Array): number;
    ColumnStatsCore: new (document: number, col: number) => ColumnStatsCore;
    patternError(pattern: string): string;
    // The core's case mapping and literal replacement, for comparing with the engine's.
    caseLower(text: string): string;
    caseUpperUnit(unit: number): number;
    replaceLiteral(text: string, find: string, replacement: string): string;
  }
  export interface JournalInfoRecord {
    problem: string;
    ops: number;
    binding: {
      path: string;
      stamp: string;
      label: string;
      fileName: string;
      encoding: string;
      size: number;
      hash: string;
      delimiter: number;
    } | null;
  }
  export interface ColumnSummaryRecord {
    rows: number;
    empty: number;
    distinct: number;
    topTexts: string[];
    topCounts: number[];
    numbers: number;
    min: number;
    max: number;
    sum: number;
    mean: number;
    histogram: number[];
  }
  export interface ColumnStatsCore {
    add(r0: number, r1: number): void;
    summary(topCount: number, bins: number): ColumnSummaryRecord;
    delete(): void;
  }
  export interface FindOptionsRecord {
    matchCase: boolean;
    wholeCell: boolean;
    regex: boolean;
    area?: [number, number, number, number];
  }
  export interface FindListRecord {
    cells: Uint32Array;
    skipped: number;
    error: string;
  }
  export interface FindReplaceRecord {
    written: number;
    skipped: number;
    error: string;
  }
  export interface FilterConditionRecord {
    col: number;
    op: string;
    value: string;
    value2?: string;
    values?: string[];
  }
  export interface CellSpanRecord {
    start: number;
    end: number;
    quoted: boolean;
    cStart: number;
    cEnd: number;
  }
  export interface ByteSpliceRecord {
    start: number;
    end: number;
    bytes: Uint8Array;
  }
  export interface CellMarkRecord {
    r: number;
    c: number;
    start: number;
    end: number;
    bytes: Uint8Array;
  }
  // The core's document; takes over the block given to it. Every value it
  // returns is a copy. Must be deleted.
  // What an edit of a cell would replace (see CsvDocument.cellBytes).
  export interface CellBytes {
    holds: boolean;
    bytes: number;
    unclosed: boolean;
  }
  // The pending edits' characters that the encoding cannot write.
  export interface LossReport {
    chars: number;
    withUsualForm: number;
    cells: number;
    first: { row: number; col: number; chars: string }[];
  }

  export interface CsvDocumentCore {
    // "" when open; else "too-large", "out-of-memory" or "unknown-encoding".
    failure(): string;
    address(): number;
    byteLength(): number;
    u8(): Uint8Array;
    origU8(): Uint8Array;
    enc(): EncodingInfo;
    eol(): string;
    delim(): number;
    delimiter(): DelimiterInfo;
    hints(): OpenHints;
    fieldCount(row: number): number;
    fileName(): string;
    setFileName(name: string): void;
    edits(): [string, string][];
    dirtyCells(): string[];
    structDirty(): boolean;
    off(): number;
    rows(): number;
    cols(): number;
    dirty(): boolean;
    editCount(): number;
    isDirty(row: number, col: number): boolean;
    get(row: number, col: number): string;
    cellText(row: number, col: number): string;
    set(row: number, col: number, text: string): void;
    applySet(row: number, col: number, text: string): void;
    cellSpan(row: number, col: number): CellSpanRecord | null;
    fieldBytes(text: string): Uint8Array;
    quoteFaults(): QuoteFaults;
    unrepresentableCount(): number;
    cellBytes(row: number, col: number): CellBytes;
    unrepresentable(row: number, col: number): number;
    eolBytes(): Uint8Array;
    rowStart(row: number): number;
    // Folds that would write characters the encoding cannot hold: 0 refused
    // (the step changes nothing), 1 written as "?", 2 in their usual forms.
    setLossyFold(mode: number): void;
    takeFoldRefusal(): LossReport | null;
    lossReport(firstCells: number): LossReport;
    undo(): boolean;
    redo(): boolean;
    canUndo(): boolean;
    canRedo(): boolean;
    openTransaction(): void;
    closeTransaction(): void;
    // 1 changed, 0 nothing to do, -1 out of memory.
    insertRows(at: number, count: number): number;
    deleteRows(at: number, count: number): number;
    deleteRowRuns(runs: Uint32Array): number;
    insertCols(at: number, count: number): number;
    deleteCols(at: number, count: number): number;
    moveCols(from: number, count: number, to: number): number;
    // Rows sorted (0 when the order did not change), -1 out of memory.
    sortRows(col: number, desc: boolean, numeric: boolean, skipRows: number): number;
    // "" when the two fit together.
    mergeProblem(other: CsvDocumentCore): string;
    // Rows appended, the problem text, or null when memory ran out.
    mergeCsv(other: CsvDocumentCore, leaveOut: number): number | string | null;
    pendingMarks(): CellMarkRecord[];
    // null when memory ran out.
    buildOutRaw(splices: ByteSpliceRecord[]): Uint8Array | null;
    buildOut(marks: CellMarkRecord[]): Uint8Array | null;
    // false (nothing changed) when memory ran out.
    materialize(splices: ByteSpliceRecord[]): boolean;
    spliceSave(): { out: Uint8Array | null; marks: CellMarkRecord[] };
    verify(out: Uint8Array, marks: CellMarkRecord[]): { checked: number; ng: string[] };
    markSaved(written: Uint8Array): boolean;
    // The save output kept in the core: its length, -1 when memory ran out.
    prepareSave(usualForms: boolean): number;
    verifyPrepared(): { checked: number; ng: string[] };
    // A view of WebAssembly memory, valid until the next call that may allocate.
    preparedPiece(offset: number, length: number): Uint8Array | null;
    preparedCopy(): Uint8Array | null;
    // 1 clean, 0 changed during the write, -1 out of memory.
    markPreparedSaved(): number;
    dropPrepared(): void;
    // At most maxUnits code units of get(row, col), decoding only the cell's first bytes.
    getPrefix(row: number, col: number, maxUnits: number): string;
    // null for a label without an encoder.
    // delimiter: the copy's, or -1 for the document's own.
    convertSave(label: string, bom: boolean, delimiter: number): { out: Uint8Array; lossy: number } | null;
    // Where the document lives, for the module's free functions that take it.
    address(): number;
    delete(): void;
  }
  // instantiateWasm: instantiates the core's WebAssembly with these imports
  // and hands the instance over, instead of the loader's own fetch.
  const createQvCore: (options?: {
    instantiateWasm?: (
      imports: WebAssembly.Imports,
      receive: (instance: WebAssembly.Instance, module: WebAssembly.Module) => void,
    ) => object;
  }) => Promise<QvCoreModule>;
  export default createQvCore;
}
