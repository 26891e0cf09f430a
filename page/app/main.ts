// Page start-up. For now the page shows the opened file's name, size and the
// encoding that the core detects; the grid takes the central area later.
import "../page.css";
import { detectEncoding } from "../document/encoding";
import { baseName, hasHost, invoke, readFile, startupPath } from "./host";
import { sizeText } from "./format";

const $ = (id: string) => document.getElementById(id) as HTMLElement;

function showNoFile(): void {
  $("fname").textContent = "(未オープン)";
  $("enc").textContent = "—";
  $("size").textContent = sizeText(0);
  document.title = "(未オープン) — Quorvantile";
  $("emptyhint").classList.add("show");
}

async function showFile(name: string, bytes: Uint8Array): Promise<void> {
  const enc = await detectEncoding(bytes);
  $("fname").textContent = name;
  $("enc").textContent = enc.label;
  $("size").textContent = sizeText(bytes.length);
  $("emptyhint").classList.remove("show");
  // The encoding label stands in the title while the page has no grid yet.
  document.title = `${name} [${enc.label}] — Quorvantile`;
}

async function startupOpen(): Promise<void> {
  if (!hasHost()) return showNoFile();
  const argv = await invoke<string[]>("argv");
  const path = startupPath(argv);
  if (path === null) return showNoFile();
  try {
    await showFile(baseName(path), await readFile(path));
  } catch (error) {
    showNoFile();
    alert(`ファイルを開けませんでした:\n${path}\n${String(error)}`);
  }
}

void startupOpen();
