// The page frame's theme. "os" resolves to dark while the platform prefers a
// dark colour scheme, else to light; the grid resolves its own.
const darkQuery = matchMedia("(prefers-color-scheme: dark)");

export function resolveTheme(name: string): string {
  return name === "os" ? (darkQuery.matches ? "dark" : "light") : name;
}

// Applies the select's theme to the page and the grid, now and on every change
// of the select or of the platform's preference.
export function bindTheme(select: HTMLSelectElement, setGridTheme: (name: string) => void): void {
  const apply = () => document.body.setAttribute("data-theme", resolveTheme(select.value));
  select.addEventListener("change", () => {
    setGridTheme(select.value);
    apply();
  });
  darkQuery.addEventListener("change", () => {
    if (select.value === "os") apply();
  });
  apply();
}
