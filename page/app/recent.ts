// The recently used files, kept in the web view's local storage as a JSON
// array of {path, name}, most recent first. Only the desktop host records
// them: in a plain browser the group stays hidden.
import { baseName } from "./host";

export interface RecentEntry {
  readonly path: string;
  readonly name: string;
}

export const recentKey = "qv-recent";
export const recentLimit = 10;

// The stored list; a missing or unreadable value is an empty list (and is
// left as it is until the next write replaces it).
export function loadRecent(storage: Storage): RecentEntry[] {
  let value: unknown;
  try {
    value = JSON.parse(storage.getItem(recentKey) ?? "[]");
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  return value.filter(
    (e): e is RecentEntry => typeof e === "object" && e !== null && typeof e.path === "string" && typeof e.name === "string",
  );
}

// The list with the path at the front, once, and at most recentLimit long.
// Paths are compared as exact texts.
export function withRecent(list: readonly RecentEntry[], path: string): RecentEntry[] {
  return [{ path, name: baseName(path) }, ...list.filter((e) => e.path !== path)].slice(0, recentLimit);
}

export interface RecentControls {
  readonly box: HTMLElement;
  readonly list: HTMLElement;
  readonly clear: HTMLElement;
}

export interface RecentPage {
  confirm(message: string): boolean;
  // Opens an entry (the menu is closed and the unsaved-changes question asked there).
  open(path: string): void;
}

export const askClearRecent = "最近開いたファイルの履歴を消去しますか？";

export class RecentFiles {
  constructor(
    private readonly controls: RecentControls,
    private readonly storage: Storage,
    private readonly page: RecentPage,
    private readonly enabled: boolean,
  ) {
    controls.box.hidden = !enabled;
    controls.clear.addEventListener("click", () => {
      if (!page.confirm(askClearRecent)) return;
      storage.removeItem(recentKey);
      this.renderRecent();
    });
  }

  addRecent(path: string): void {
    if (!this.enabled) return;
    this.storage.setItem(recentKey, JSON.stringify(withRecent(loadRecent(this.storage), path)));
    this.renderRecent();
  }

  renderRecent(): void {
    if (!this.enabled) return;
    const entries = loadRecent(this.storage);
    const { list, clear } = this.controls;
    clear.hidden = entries.length === 0;
    if (entries.length === 0) {
      const empty = document.createElement("div");
      empty.className = "fm-empty";
      empty.textContent = "履歴なし";
      list.replaceChildren(empty);
      return;
    }
    list.replaceChildren(
      ...entries.map((entry) => {
        const link = document.createElement("button");
        link.className = "fm-link";
        link.textContent = entry.name;
        link.title = entry.path;
        link.addEventListener("click", () => this.page.open(entry.path));
        return link;
      }),
    );
  }
}
