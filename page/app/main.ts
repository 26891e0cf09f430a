// Page start-up: the grid over an empty document, the status bar, the theme,
// then the file named on the command line.
import "../page.css";
import { detectEncoding } from "../document/encoding";
import { GridView, type GridSource } from "../grid";
import { baseName, hasHost, invoke, readFile, startupPath } from "./host";
import { refreshStatus, showFilterCount, showPosition, type StatusDocument } from "./status";
import { bindTheme } from "./theme";

// What the page holds of a document: what the status bar reads and what the
// grid shows.
type PageDocument = StatusDocument & GridSource;

// Until the document model is wired in, a document is its detected encoding
// and its size, without cells.
function fileWithoutCells(fileName: string, label: string, bom: number, byteLength: number): PageDocument {
  return {
    fileName,
    dirty: false,
    enc: { label, bom },
    idx: { eol: "none" },
    editCount: 0,
    rows: 0,
    cols: 0,
    byteLength,
    canUndo: () => false,
    canRedo: () => false,
    get: () => "",
    set: () => {},
  };
}

// The page's state: the open document, the bytes it was opened from (the
// encoding switch reads them again), its path, and whether start-up is over.
let currentDoc: PageDocument = fileWithoutCells("", "UTF-8", 0, 0);
let currentRaw: Uint8Array = new Uint8Array(0);
let currentPath: string | null = null;
let started = false;

const $ = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T;

const grid = new GridView($("gridhost"), currentDoc, {
  freezeRows: 1,
  theme: "os",
  onActiveChange: showPosition,
  onEdit: () => status(),
  onFilterChange: showFilterCount,
});

function status(): void {
  refreshStatus(currentDoc, started, grid.readOnly);
}

function show(doc: PageDocument, raw: Uint8Array, path: string | null): void {
  currentDoc = doc;
  currentRaw = raw;
  currentPath = path;
  grid.setSource(doc);
  status();
}

async function startupOpen(): Promise<void> {
  if (!hasHost()) return;
  const path = startupPath(await invoke<string[]>("argv"));
  if (path === null) return;
  try {
    const bytes = await readFile(path);
    const enc = await detectEncoding(bytes);
    show(fileWithoutCells(baseName(path), enc.label, enc.bom, bytes.length), bytes, path);
  } catch (error) {
    alert(`ファイルを開けませんでした:\n${path}\n${String(error)}`);
  }
}

function quick(id: string, action: () => void): void {
  $(id).addEventListener("click", () => {
    action();
    grid.focus();
  });
}

quick("qundo", () => grid.undo());
quick("qredo", () => grid.redo());
bindTheme($<HTMLSelectElement>("theme"), (name) => grid.setTheme(name));
status();
void startupOpen()
  .catch((error: unknown) => alert(String(error)))
  .finally(() => {
    started = true;
    status();
  });
