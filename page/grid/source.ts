// What the grid needs of the data it shows, and how it is set up.

// The data behind the grid. Only rows, cols, get and set are required; the
// grid checks each optional member and leaves its feature out when missing.
export interface GridSource {
  readonly rows: number;
  readonly cols: number;
  get(r: number, c: number): string;
  set(r: number, c: number, text: string): void;
  // At most the first maxUnits code units of get(r, c), without reading the rest.
  getPrefix?(r: number, c: number, maxUnits: number): string;
  isDirty?(r: number, c: number): boolean;
  // The line break an edit gives a cell that holds none of its own.
  lineBreak?(): string;
  transact?(fn: () => void): void;
  undo?(): boolean;
  redo?(): boolean;
  canUndo?(): boolean;
  canRedo?(): boolean;
  insertRows?(at: number, n: number): void;
  deleteRows?(at: number, n: number): void;
  // The rows of the runs in one step, the rows between them kept.
  deleteRowRuns?(runs: Uint32Array): void;
  insertCols?(at: number, n: number): void;
  deleteCols?(at: number, n: number): void;
  sortRows?(col: number, how: { desc: boolean; numeric: boolean; skipRows: number }): void;
  moveCols?(from: number, n: number, to: number): boolean;
  // The rows below the first headerRows that fail any of the column
  // conditions (tested in order), as a bitmap: bit r % 32 of word r / 32.
  // Without it the grid reads the cells with get.
  filterRows?(
    conditions: ReadonlyArray<{ col: number; op: string; value: string; value2?: string; values?: readonly string[] }>,
    headerRows: number,
  ): Uint32Array;
  // Clipboard blocks in one call each (see clipboard.ts). Runs are pairs
  // (from, to) of the row and column numbers to copy, ascending.
  copyTsv?(rowRuns: Uint32Array, colRuns: Uint32Array): string;
  // Writes the text's values onto the runs' rows and columns (its i-th row on
  // their i-th row, its j-th value on their j-th column) as one history step,
  // only where they change a cell: how many rows and the most values per row
  // the text held, and how many cells changed.
  pasteTsvInto?(rowRuns: Uint32Array, colRuns: Uint32Array, text: string): { rows: number; width: number; changed: number };
  // Empties the cells of the runs' rows and columns, as one step or one per
  // cell; the cells changed.
  clearRuns?(rowRuns: Uint32Array, colRuns: Uint32Array, oneStep: boolean): number;
  // What an edit of the cell would replace (see edit-guard.ts).
  cellBytes?(r: number, c: number): { holds: boolean; bytes: number; unclosed: boolean };
  // The same for a block: its first cell of more than `threshold` bytes or
  // an unclosed quote's field, or null (one call for the whole block).
  largeCellIn?(
    rowRuns: Uint32Array,
    colRuns: Uint32Array,
    threshold: number,
  ): { row: number; col: number; bytes: number; unclosed: boolean } | null;
  // Find and replace in one call each over the whole source (see find.ts);
  // cell lists are row, column pairs in reading order.
  findCells?(query: string): Uint32Array;
  replaceCells?(cells: Uint32Array, find: string, replacement: string): { written: number; matches: Uint32Array };
  // Find and replace under the bar's options (case, whole cell, pattern,
  // an area), one call each; see find.ts.
  find?: {
    list(query: string, options: FindOptions): { cells: Uint32Array; skipped: number; error: string };
    replace(
      cells: Uint32Array,
      find: string,
      replacement: string,
      options: FindOptions,
    ): { written: number; matches: Uint32Array; skipped: number; error: string };
    // Why a text is no valid pattern (Japanese), or "" (the filter dialog asks too).
    patternError(pattern: string): string;
  };
  // Duplicate rows (see dedupe.ts): the rows below the header rows whose
  // values in the key columns (all for none) equal an earlier row's, and
  // removing a list of rows as one history step.
  dedupe?: {
    list(keys: readonly number[], headerRows: number): Uint32Array;
    remove(rows: Uint32Array): boolean;
  };
  // Fill down (see fill.ts): runs are pairs (from, to) of shown rows and
  // columns; one history step; the cells changed.
  fill?: { down(rowRuns: Uint32Array, colRuns: Uint32Array): number };
  // Column statistics gathered in pieces (see stats.ts).
  stats?: {
    begin(col: number): {
      add(r0: number, r1: number): void;
      summary(topCount: number, bins: number): ColumnSummary;
      close(): void;
    };
  };
}

// The figures of one column: top values most frequent first.
export interface ColumnSummary {
  readonly rows: number;
  readonly empty: number;
  readonly distinct: number;
  readonly topTexts: readonly string[];
  readonly topCounts: readonly number[];
  readonly numbers: number;
  readonly min: number;
  readonly max: number;
  readonly sum: number;
  readonly mean: number;
  readonly histogram: readonly number[];
}

// Options of a find; area is [r0, c0, r1, c1], bounds included.
export interface FindOptions {
  readonly matchCase?: boolean;
  readonly wholeCell?: boolean;
  readonly regex?: boolean;
  readonly area?: readonly [number, number, number, number];
}

export type ThemeName = "os" | "light" | "dark" | "quiet";

export interface GridOptions {
  colWidth?: number;
  rowHeight?: number;
  freezeRows?: number;
  maxFreezeRows?: number;
  freezeCols?: number;
  maxFreezeCols?: number;
  theme?: string;
  onActiveChange?(r: number, c: number): void;
  onEdit?(r: number, c: number, text: string): void;
  onFilterChange?(count: number): void;
  // The questions and refusals of the grid itself (see edit-guard.ts); the
  // page's alert and confirm when not given.
  ask?: { alert(message: string): void; confirm(message: string): boolean };
  // Shows (a text) or takes down (null) the page's note that long work is
  // under way; the promise settles once the note has been painted.
  onBusy?(what: string | null): Promise<void>;
  // The text the desktop's clipboard holds, for the menu's paste, where the
  // platform's asynchronous clipboard would not read every form of it; null
  // when it holds no text.
  readClipboardText?(): Promise<string | null>;
}
