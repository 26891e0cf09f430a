// The floating menu: the menu button toggles it; a press outside it and its
// button, or Escape, closes it.
export function bindMenu(button: HTMLElement, menu: HTMLElement): { close(): void } {
  const close = () => {
    menu.hidden = true;
  };
  button.addEventListener("click", () => {
    menu.hidden = !menu.hidden;
  });
  document.addEventListener("mousedown", (e) => {
    const target = e.target as Node | null;
    if (!menu.hidden && target && !menu.contains(target) && !button.contains(target)) close();
  });
  document.addEventListener("keydown", (e) => {
    if (e.key === "Escape" && !menu.hidden) close();
  });
  return { close };
}
