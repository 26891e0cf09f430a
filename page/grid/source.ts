// What the grid needs of the data it shows, and how it is set up.

// The data behind the grid. Only rows, cols, get and set are required; the
// grid checks each optional member and leaves its feature out when missing.
export interface GridSource {
  readonly rows: number;
  readonly cols: number;
  get(r: number, c: number): string;
  set(r: number, c: number, text: string): void;
  isDirty?(r: number, c: number): boolean;
  transact?(fn: () => void): void;
  undo?(): boolean;
  redo?(): boolean;
  canUndo?(): boolean;
  canRedo?(): boolean;
  insertRows?(at: number, n: number): void;
  deleteRows?(at: number, n: number): void;
  insertCols?(at: number, n: number): void;
  deleteCols?(at: number, n: number): void;
  sortRows?(col: number, how: { desc: boolean; numeric: boolean; skipRows: number }): void;
  moveCols?(from: number, n: number, to: number): boolean;
  // Find and replace in one call each over the whole source (see find.ts);
  // cell lists are row, column pairs in reading order.
  findCells?(query: string): Uint32Array;
  replaceCells?(cells: Uint32Array, find: string, replacement: string): { written: number; matches: Uint32Array };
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
  // Shows (a text) or hides (null) the page's note that long work is under
  // way; the promise settles once the note can be seen.
  busy?(what: string | null): Promise<void>;
}
