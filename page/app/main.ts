// Page start-up: the document core, the grid over an empty document, the
// status bar, the theme and the file workflow's controls, then the file named
// on the command line.
import "../page.css";
import { loadCore } from "../document/core";
import { CsvDocument } from "../document/document";
import { GridView } from "../grid";
import { offerDownload } from "./download";
import { FileFlow, type FileHost } from "./files";
import { hasHost, hasRawFiles, invoke, readFile, readFileInto, writeFile, writeFileFrom } from "./host";
import { bindMenu } from "./menu";
import { refreshStatus, showFilterCount, showPosition } from "./status";
import { bindTheme } from "./theme";

const $ = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T;

await loadCore();

// The page starts on a document opened from no bytes.
const empty = CsvDocument.open(new Uint8Array(0), "");
const grid = new GridView($("gridhost"), empty, {
  freezeRows: 1,
  theme: "os",
  onActiveChange: showPosition,
  onEdit: () => status(),
  onFilterChange: showFilterCount,
  onBusy: (what) => busy(what),
});
// The grid, for the window tests to reach what no control of the page opens yet.
declare global {
  interface Window {
    quorvantileGrid: GridView;
  }
}
window.quorvantileGrid = grid;

const fileHost: FileHost | null = hasHost()
  ? {
      argv: () => invoke<string[]>("argv"),
      pickOpenPath: () => invoke<string | null>("pick_open_path"),
      pickSavePath: (defaultName) => invoke<string | null>("pick_save_path", { defaultName }),
      readFile,
      writeFile,
      ...(hasRawFiles() ? { readFileInto, writeFileFrom } : {}),
    }
  : null;

const nextPaint = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

// Long reads, parses, writes and clipboard blocks: the page says so and
// shows it before the work starts.
// The bar beside the text moves on its own until progress gives it a value.
async function busy(what: string | null): Promise<void> {
  const note = $("busy");
  $("busytext").textContent = what ?? "";
  note.hidden = what === null;
  $<HTMLProgressElement>("busybar").removeAttribute("value");
  document.body.classList.toggle("busy", what !== null);
  if (what !== null) await nextPaint();
}

const flow = new FileFlow(
  grid,
  fileHost,
  {
    alert: (message) => alert(message),
    confirm: (message) => confirm(message),
    refresh: () => status(),
    resetViewInputs: () => {
      $<HTMLInputElement>("freezen").value = "0";
      $<HTMLInputElement>("freezec").value = "0";
    },
    download: offerDownload,
    busy,
    // Bytes read or written so far: the bar fills.
    progress: (fraction) => {
      $<HTMLProgressElement>("busybar").value = fraction;
    },
  },
  empty,
);

function status(): void {
  refreshStatus(flow.doc, flow.started, grid.readOnly);
}

const menu = bindMenu($("menubtn"), $("floatmenu"));
const click = (id: string, action: () => unknown) => $(id).addEventListener("click", () => void action());

function quick(id: string, action: () => void): void {
  click(id, () => {
    action();
    grid.focus();
  });
}

quick("qundo", () => grid.undo());
quick("qredo", () => grid.redo());
click("qsave", () => flow.saveDocument(false));
click("save", () => flow.saveDocument(false));
click("saveas", () => {
  menu.close();
  return flow.saveDocument(true);
});
click("newfile", () => {
  if (flow.newDocument()) menu.close();
});

const fileInput = $<HTMLInputElement>("fileinput");
click("open", () => (fileHost ? flow.openChosen() : fileInput.click()));
fileInput.addEventListener("change", () => {
  const file = fileInput.files?.[0];
  void flow.openPicked(file).finally(() => (fileInput.value = ""));
});

const encsel = $<HTMLSelectElement>("encsel");
encsel.addEventListener("change", () => {
  if (flow.switchEncoding(encsel.value) === "refused") encsel.value = "";
});

const convd = $("convd");
const cvdenc = $<HTMLSelectElement>("cvdenc");
click("convsave", () => {
  menu.close();
  if (flow.doc.rows > 0) convd.hidden = false;
});
click("cvdclose", () => (convd.hidden = true));
click("cvdgo", () =>
  flow.exportAs(cvdenc.value, cvdenc.selectedOptions[0]?.textContent ?? cvdenc.value, () => (convd.hidden = true)),
);

addEventListener("dragover", (e) => e.preventDefault());
addEventListener("drop", (e) => {
  e.preventDefault();
  const data = e.dataTransfer;
  void flow.drop(data?.files[0], data?.getData("text/uri-list") ?? "");
});
addEventListener("beforeunload", (e) => {
  if (!flow.doc.dirty) return;
  e.preventDefault();
  e.returnValue = "";
});

// Header rows and pinned columns: the grid truncates and clamps the number.
for (const [id, set] of [
  ["freezen", (n: number) => grid.setFreezeRows(n)],
  ["freezec", (n: number) => grid.setFreezeCols(n)],
] as const) {
  const input = $<HTMLInputElement>(id);
  input.addEventListener("input", () => set(Number(input.value) || 0));
}

// The context menu's copy, cut and paste. Until the menu offers them, this
// is where they are reached (the window tests do).
Object.assign(window, {
  qvMenuClipboard: { copy: (cut: boolean) => grid.copySelection(cut), paste: () => grid.pasteFromClipboard() },
});

bindTheme($<HTMLSelectElement>("theme"), (name) => grid.setTheme(name));
status();
void flow.startupOpen();
