// The vertical scroll range of the body, scaled when it is taller than a
// browser lets an element be (about 33.5 million CSS pixels, some engines
// less). Up to the limit the scroll bar is the content (identity). Beyond it
// the sizer stays at the limit and the scroll bar's range maps linearly onto
// the content's range, so its top shows the first row and its bottom the last.
export const MAX_SCROLL_HEIGHT = 15_000_000;

export class ScrollRange {
  // The content height and the viewport height the mapping was made for.
  private extent = 0;
  private view = 0;
  // A position set exactly (by the grid's own scrolling): while the scroll bar
  // stays where it was put, this content offset holds, not the rounded one.
  private exact: { bar: number; top: number } | null = null;

  // The height the sizer gets for a content height.
  static barHeight(extent: number): number {
    return Math.min(extent, MAX_SCROLL_HEIGHT);
  }

  update(extent: number, view: number): void {
    if (extent !== this.extent || view !== this.view) this.exact = null;
    this.extent = extent;
    this.view = view;
  }

  get scaled(): boolean {
    return this.extent > MAX_SCROLL_HEIGHT;
  }

  // Content offset for a scroll bar offset.
  toContent(bar: number): number {
    if (this.exact && Math.abs(this.exact.bar - bar) < 0.5) return this.exact.top;
    if (!this.scaled) return bar;
    return Math.min(this.maxContent(), bar * this.ratio());
  }

  // Scroll bar offset for a content offset; remembers the content offset so
  // that reading back gives it exactly.
  toBar(top: number): number {
    const clamped = Math.max(0, Math.min(this.maxContent(), top));
    if (!this.scaled) return clamped;
    return clamped / this.ratio();
  }

  remember(bar: number, top: number): void {
    this.exact = this.scaled ? { bar, top: Math.max(0, Math.min(this.maxContent(), top)) } : null;
  }

  forget(): void {
    this.exact = null;
  }

  private maxContent(): number {
    return Math.max(0, this.extent - this.view);
  }

  private ratio(): number {
    const barRange = MAX_SCROLL_HEIGHT - this.view;
    return barRange > 0 ? this.maxContent() / barRange : 1;
  }
}
