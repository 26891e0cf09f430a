// Page start-up: the document core, the grid over an empty document, the
// status bar, the theme and the file workflow's controls, then the file named
// on the command line.
import "../page.css";
import { loadCore } from "../document/core";
import { CsvDocument, CsvOpenError, maxFileBytes, onLossyFold } from "../document/document";
import { GridView } from "../grid";
import { offerDownload } from "./download";
import { FileFlow, messages, type FileHost } from "./files";
import {
  baseName,
  FileTooLargeError,
  hasHost,
  hasRawFiles,
  invoke,
  journalFiles,
  readFile,
  readFileInto,
  statFile,
  writeFile,
  writeFileFrom,
} from "./host";
import { RecoveryJournal } from "./journal";
import { showLeftJournals } from "./recovery-list";
import { bindAbout } from "./about";
import { hostChoose } from "./choice";
import { bindDelimiterSelect } from "./delimiter";
import { askLossy } from "./lossy";
import { bindFirstLaunch } from "./first-launch";
import { bindHelp } from "./help";
import { hostLaunch } from "./launch";
import { bindMenu } from "./menu";
import { mayMerge, mergeFile, pickedSource, skipCount, type MergeSource } from "./merge";
import { RecentFiles } from "./recent";
import { bindShortcuts } from "./shortcuts";
import { refreshStatus, showFilterCount, showPosition } from "./status";
import { bindTheme } from "./theme";

const $ = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T;

// The command line is asked for while the core compiles.
const startArgs = hasHost() ? invoke<string[]>("argv") : null;
startArgs?.catch(() => {});
// So is the folder the program started in (it never changes), against which
// a relative path of the command line is read.
const startFolder = hasHost() ? invoke<string>("working_folder") : null;
startFolder?.catch(() => {});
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
  // The host reads every text form another program offers; the web view's
  // own clipboard reads only a plain-text one.
  ...(hasHost() ? { readClipboardText: () => invoke<string | null>("clipboard_text") } : {}),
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
      argv: () => startArgs ?? invoke<string[]>("argv"),
      pickOpenPath: () => invoke<string | null>("pick_open_path"),
      workingFolder: () => startFolder ?? invoke<string>("working_folder"),
      pickSavePath: (defaultName, folder) =>
        invoke<string | null>("pick_save_path", folder === undefined ? { defaultName } : { defaultName, folder }),
      readFile,
      writeFile,
      statFile,
      ...(hasRawFiles() ? { readFileInto, writeFileFrom } : {}),
    }
  : null;

const launch = hasHost() ? hostLaunch : null;
const menu = bindMenu($("menubtn"), $("floatmenu"));

const recent = new RecentFiles(
  { box: $("recentbox"), list: $("recentlist"), clear: $("recentclear") },
  localStorage,
  {
    confirm: (message) => confirm(message),
    open: (path) => {
      menu.close();
      void flow.openRecent(path);
    },
  },
  fileHost !== null,
);

const nextPaint = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

// Long reads, parses, writes, clipboard blocks, finds and structural edits:
// the page says so and shows it before the work starts.
// The bar beside the text moves on its own until progress gives it a value.
async function busy(what: string | null): Promise<void> {
  const note = $("busy");
  $("busytext").textContent = what ?? "";
  note.hidden = what === null;
  $<HTMLProgressElement>("busybar").removeAttribute("value");
  document.body.classList.toggle("busy", what !== null);
  if (what !== null) await nextPaint();
}

// Three answers need the window's own dialog; a browser gets yes or no.
const choose = hasHost() ? hostChoose : undefined;
// A structural edit, undo or redo that would write "?" into the bytes asks first.
onLossyFold((doc, report) => askLossy({ confirm: (m) => confirm(m), choose }, doc.enc.label, report, "fold"));

const flow = new FileFlow(
  grid,
  fileHost,
  {
    alert: (message) => alert(message),
    confirm: (message) => confirm(message),
    choose,
    refresh: () => status(),
    resetViewInputs: () => {
      $<HTMLInputElement>("freezen").value = "0";
      $<HTMLInputElement>("freezec").value = "0";
    },
    resetChoices: () => {
      $<HTMLSelectElement>("encsel").value = "";
      delimiterSelect.reset();
    },
    download: offerDownload,
    busy,
    // Bytes read or written so far: the bar fills.
    progress: (fraction) => {
      $<HTMLProgressElement>("busybar").value = fraction;
    },
    addRecent: (path) => recent.addRecent(path),
  },
  empty,
);

// Every change reaches the journal's file a moment later.
const journal = fileHost
  ? new RecoveryJournal(
      journalFiles,
      {
        get doc() {
          return flow.doc;
        },
        get path() {
          return flow.path;
        },
        get stamp() {
          return flow.stamp;
        },
        get label() {
          return flow.label;
        },
        reopen: (encoding, delimiter) =>
          flow.openBytes(flow.raw, flow.doc.fileName, encoding === "" ? null : encoding, true, delimiter),
        openRecovered: (bytes, name, encoding, delimiter) =>
          flow.openUnsaved(bytes, name, encoding === "" ? null : encoding, delimiter),
      },
      {
        confirm: (message) => confirm(message),
        alert: (message) => alert(message),
        refresh: () => {
          grid.refresh();
          status();
        },
        warn: (text) => {
          const warn = $("journalwarn");
          warn.textContent = text ?? "";
          warn.hidden = text === null;
        },
      },
      sessionStorage,
    )
  : null;
flow.journal = journal;
// A change the status missed is still taken within a second.
if (journal) setInterval(() => journal.changed(), 1000);

function status(): void {
  refreshStatus(flow.doc, flow.started, grid.readOnly);
  journal?.changed();
}

// The file named on the command line is asked for now: the rest of the
// controls are wired while the host answers. Without one, the work left in
// journals is listed.
void flow.startupOpen().then(() => {
  if (journal && flow.path === null)
    void showLeftJournals($("recovery"), journalFiles, (path) => void flow.openRecent(path));
});

const click = (id: string, action: () => unknown) => $(id).addEventListener("click", () => void action());

// The quick buttons give the keys back to the grid once they acted.
function quick(id: string, action: () => unknown): void {
  click(id, async () => {
    await action();
    grid.focus();
  });
}

const fileInput = $<HTMLInputElement>("fileinput");
const actions = {
  save: () => flow.saveDocument(false),
  saveAs: () => {
    menu.close();
    return flow.saveDocument(true);
  },
  open: () => (fileHost ? flow.openChosen() : fileInput.click()),
  new: () => {
    if (flow.newDocument()) menu.close();
  },
};

quick("qundo", () => grid.undo());
quick("qredo", () => grid.redo());
quick("qsave", actions.save);
click("save", actions.save);
click("saveas", actions.saveAs);
click("newfile", actions.new);
click("open", actions.open);
fileInput.addEventListener("change", () => {
  const file = fileInput.files?.[0];
  void flow.openPicked(file).finally(() => (fileInput.value = ""));
});

const encsel = $<HTMLSelectElement>("encsel");
encsel.addEventListener("change", () => {
  if (flow.switchEncoding(encsel.value) === "refused") encsel.value = "";
});
const delimiterSelect = bindDelimiterSelect(
  { select: $<HTMLSelectElement>("delimsel"), other: $<HTMLInputElement>("delimother") },
  (delimiter) => flow.switchDelimiter(delimiter) !== "refused",
  (message) => alert(message),
);
// The status bar's offer to re-open the file in the encoding it more likely is.
click("hintreopen", () => {
  const label = $("hintreopen").dataset.label ?? "";
  if (label !== "" && flow.switchEncoding(label) === "switched") encsel.value = label;
});

const convd = $("convd");
const cvdenc = $<HTMLSelectElement>("cvdenc");
click("convsave", () => {
  menu.close();
  if (flow.current().rows > 0) convd.hidden = false;
});
click("cvdclose", () => (convd.hidden = true));
const cvddelim = $<HTMLSelectElement>("cvddelim");
click("cvdgo", () =>
  flow.exportAs(
    cvdenc.value,
    cvdenc.selectedOptions[0]?.textContent ?? cvdenc.value,
    () => (convd.hidden = true),
    cvddelim.value === "" ? null : Number(cvddelim.value),
  ),
);

addEventListener("dragover", (e) => e.preventDefault());
addEventListener("drop", (e) => {
  e.preventDefault();
  const data = e.dataTransfer;
  void flow.drop(data?.files[0], data?.getData("text/uri-list") ?? "");
});
// Closing the window asks here too: the host routes its close through this
// guard, and the question's text goes to the dialog that asks it.
addEventListener("beforeunload", (e) => {
  if (!flow.current().dirty) return;
  e.preventDefault();
  e.returnValue = messages.askClose;
});

// Header rows and pinned columns: the grid truncates and clamps the number.
for (const [id, set] of [
  ["freezen", (n: number) => grid.setFreezeRows(n)],
  ["freezec", (n: number) => grid.setFreezeCols(n)],
] as const) {
  const input = $<HTMLInputElement>(id);
  input.addEventListener("input", () => set(Number(input.value) || 0));
}

const readonly = $<HTMLInputElement>("readonly");
readonly.addEventListener("change", () => {
  grid.setReadOnly(readonly.checked);
  $("ro").hidden = !readonly.checked;
  $<HTMLButtonElement>("merge").disabled = readonly.checked;
  status();
});

const mergeInput = $<HTMLInputElement>("mergeinput");
const mergePage = {
  alert: (message: string) => alert(message),
  confirm: (message: string) => confirm(message),
  doc: () => flow.current(),
  refresh: () => {
    grid.refresh();
    status();
  },
  painted: nextPaint,
};
const mergeSkip = () => skipCount($<HTMLInputElement>("mergeskip").value);
// With the host, the other file is chosen in the window's own dialog, as an
// open is, and read by its path (raw where the host can).
const hostSource = (host: FileHost, path: string): MergeSource => ({
  name: baseName(path),
  read: async () => {
    if (!host.readFileInto) return host.readFile(path);
    let bytes = new Uint8Array(0);
    try {
      await host.readFileInto(path, maxFileBytes, (size) => {
        bytes = new Uint8Array(size);
        return (offset, length) => bytes.subarray(offset, offset + length);
      }, () => {});
    } catch (error) {
      throw error instanceof FileTooLargeError ? new CsvOpenError("too-large", error.size, null) : error;
    }
    return bytes;
  },
});
click("merge", async () => {
  if (!mayMerge(mergePage)) return;
  if (!fileHost) return mergeInput.click();
  const path = await fileHost.pickOpenPath();
  if (path !== null) await mergeFile(mergePage, hostSource(fileHost, path), mergeSkip());
});
mergeInput.addEventListener("change", () => {
  const file = mergeInput.files?.[0];
  mergeInput.value = "";
  if (file) void mergeFile(mergePage, pickedSource(file), mergeSkip());
});

bindShortcuts(actions, () => !convd.hidden || !$("about").hidden);

bindTheme($<HTMLSelectElement>("theme"), (name) => grid.setTheme(name));
bindFirstLaunch({ bar: $("firstlaunch"), later: $("flclose"), settings: $("defaultapps") }, localStorage, launch);
const about = bindAbout(
  { box: $("about"), version: $("aboutver"), close: $("aboutclose"), link: $<HTMLAnchorElement>("authorlink") },
  launch,
);
click("aboutbtn", () => {
  menu.close();
  about.show();
});
bindHelp($("help"), launch);
recent.renderRecent();
status();
