// The grid's keyboard map: what a key press means in the grid's present
// state. The view carries the commands out; a key that maps to null is left
// to whatever element has the focus (the editor, the key sink, the platform).

export type KeyCommand =
  | { kind: "newline" } // a line feed into the open edit
  | { kind: "commit" } // end the edit and write it; the active cell stays
  | { kind: "cancel" } // end the edit without writing
  | { kind: "tab"; back: boolean } // an open edit is committed first
  | { kind: "step"; dr: number; dc: number } // likewise
  | { kind: "page"; dir: number }
  | { kind: "jump"; dr: number; dc: number } // Ctrl with an arrow
  | { kind: "goto"; to: "rowStart" | "rowEnd" | "first" | "last" }
  | { kind: "find" } // open the find bar (Ctrl+F and Ctrl+H alike)
  | { kind: "undo" }
  | { kind: "redo" }
  | { kind: "clear" }
  | { kind: "fillDown" } // Ctrl+D: the top cell of each selected column into the cells below
  | { kind: "fullEdit" }
  | { kind: "menu" } // the context menu at the active cell (an open edit is committed)
  | { kind: "typingEdit" }; // not prevented: the character goes on into the key sink

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  isComposing: boolean;
  keyCode: number;
}

export interface KeyState {
  edit: "full" | "typing" | null;
  readOnly: boolean;
}

const ARROWS: Record<string, [number, number]> = {
  ArrowUp: [-1, 0],
  ArrowDown: [1, 0],
  ArrowLeft: [0, -1],
  ArrowRight: [0, 1],
};

const isOneChar = (key: string) => key.length === 1 || (key.length === 2 && key.codePointAt(0)! > 0xffff);

// While an input method composes, the browser reports key code 229.
const IME_KEY_CODE = 229;
const TAB_KEY_CODE = 9;

// Tab, also where the platform cannot name Shift+Tab: WebKitGTK reports GTK's
// ISO_Left_Tab as "Unidentified" with the key code of Tab.
const isTab = (e: KeyPress) => e.key === "Tab" || e.keyCode === TAB_KEY_CODE;
// The Menu key, and Shift+F10.
const isMenuKey = (e: KeyPress) => e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey);

export function keyCommand(e: KeyPress, state: KeyState): KeyCommand | null {
  const ctrl = e.ctrlKey || e.metaKey;
  const arrow = ARROWS[e.key];
  if (state.edit) {
    if (e.isComposing || e.keyCode === IME_KEY_CODE) return null;
    if (e.key === "Enter") return e.altKey ? { kind: "newline" } : { kind: "commit" };
    if (e.key === "Escape") return { kind: "cancel" };
    if (isTab(e)) return { kind: "tab", back: e.shiftKey };
    if (isMenuKey(e)) return { kind: "menu" };
    if (arrow && state.edit === "typing" && !ctrl && !e.altKey) return { kind: "step", dr: arrow[0], dc: arrow[1] };
    return null;
  }
  if (ctrl) {
    const letter = e.key.length === 1 ? e.key.toLowerCase() : "";
    if (letter === "f" || letter === "h") return { kind: "find" };
    if (letter === "z" && !e.shiftKey) return state.readOnly ? null : { kind: "undo" };
    if (letter === "y" || (letter === "z" && e.shiftKey)) return state.readOnly ? null : { kind: "redo" };
    if (letter === "d" && !e.shiftKey && !e.altKey) return state.readOnly ? null : { kind: "fillDown" };
    if (arrow) return { kind: "jump", dr: arrow[0], dc: arrow[1] };
    if (e.key === "Home") return { kind: "goto", to: "first" };
    if (e.key === "End") return { kind: "goto", to: "last" };
    return null;
  }
  if (arrow) return { kind: "step", dr: arrow[0], dc: arrow[1] };
  if (isTab(e)) return { kind: "tab", back: e.shiftKey };
  if (isMenuKey(e)) return { kind: "menu" };
  switch (e.key) {
    case "Home":
      return { kind: "goto", to: "rowStart" };
    case "End":
      return { kind: "goto", to: "rowEnd" };
    case "PageUp":
      return { kind: "page", dir: -1 };
    case "PageDown":
      return { kind: "page", dir: 1 };
    case "Delete":
    case "Backspace":
      return { kind: "clear" };
    case "Enter":
    case "F2":
      return state.readOnly ? null : { kind: "fullEdit" };
  }
  // One character, which may be a pair of surrogates (𠮷, an emoji).
  if ((isOneChar(e.key) || e.key === "Process") && !e.altKey) return { kind: "typingEdit" };
  return null;
}
