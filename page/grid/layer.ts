// The items of one pane, kept from render to render. Scrolling by a row or
// two redraws the whole window, but most items are the same as before: an
// item drawn again under its key keeps its element, and only a class, style
// or text that changed is written. So the browser styles and lays out only
// the items that came into view or changed.
interface Item {
  el: HTMLDivElement;
  cls: string;
  style: string;
  text: string;
  pass: number;
}

export class Layer {
  private readonly items = new Map<string, Item>();
  private pass = 0;

  constructor(readonly host: HTMLElement) {}

  begin(): void {
    this.pass++;
  }

  // Draws one item; r and c (when not negative) become data-r and data-c.
  put(key: string, cls: string, style: string, text: string, r: number, c: number): void {
    let item = this.items.get(key);
    if (!item) {
      const el = document.createElement("div");
      if (r >= 0) el.setAttribute("data-r", String(r));
      if (c >= 0) el.setAttribute("data-c", String(c));
      item = { el, cls: "", style: "", text: "", pass: 0 };
      this.items.set(key, item);
      this.host.append(el);
    }
    item.pass = this.pass;
    if (item.cls !== cls) item.el.className = item.cls = cls;
    if (item.style !== style) item.el.setAttribute("style", (item.style = style));
    if (item.text !== text) item.el.textContent = item.text = text;
  }

  // Removes the items not drawn since begin().
  end(): void {
    for (const [key, item] of this.items) {
      if (item.pass !== this.pass) {
        item.el.remove();
        this.items.delete(key);
      }
    }
  }

  clear(): void {
    this.begin();
    this.end();
  }
}
