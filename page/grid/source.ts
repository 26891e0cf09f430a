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
  // Shows `what` as the page's busy note, runs work once it shows, then hides
  // the note; the grid passes its long structural edits through it.
  busy?(what: string, work: () => void): Promise<void>;
}
