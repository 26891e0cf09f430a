// Desktop shortcuts of the whole page: Ctrl+S save, Ctrl+Shift+S save as,
// Ctrl+O open, Ctrl+N new. They are taken before the grid sees the key, so
// none of them ever reaches a cell as typing.
export type Shortcut = "save" | "saveAs" | "open" | "new";

export interface ShortcutKey {
  readonly key: string;
  readonly ctrlKey: boolean;
  readonly metaKey: boolean;
  readonly shiftKey: boolean;
  readonly altKey: boolean;
}

export function shortcutFor(e: ShortcutKey): Shortcut | null {
  if (!(e.ctrlKey || e.metaKey) || e.altKey) return null;
  switch (e.key.toLowerCase()) {
    case "s":
      return e.shiftKey ? "saveAs" : "save";
    case "o":
      return e.shiftKey ? null : "open";
    case "n":
      return e.shiftKey ? null : "new";
  }
  return null;
}

// `blocked` holds while a modal card of the page is shown: the key is then
// swallowed without acting. A held key acts once.
export function bindShortcuts(actions: Record<Shortcut, () => void>, blocked: () => boolean): void {
  window.addEventListener(
    "keydown",
    (e) => {
      const which = e.isComposing ? null : shortcutFor(e);
      if (!which) return;
      e.preventDefault();
      e.stopPropagation();
      if (!e.repeat && !blocked()) actions[which]();
    },
    true,
  );
}
