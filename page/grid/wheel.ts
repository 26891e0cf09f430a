// The mouse wheel over the body. While the scroll range is scaled (see
// ScrollRange) the scroll bar's pixels stand for many content pixels, so the
// platform's own wheel scrolling would move many rows per notch: there the
// wheel moves the content by the distance it asks for, so that a notch moves
// as many rows as it does in a short file.

// What the wheel needs of the grid.
export interface WheelHost {
  readonly scroll: HTMLElement;
  readonly rh: number;
  readonly yRange: { readonly scaled: boolean };
  bodyScrollTop(): number;
  setBodyScrollTop(top: number): void;
}

// A wheel event's distance in pixels (its delta mode may count lines or pages).
export function wheelPixels(delta: number, mode: number, lineHeight: number, pageHeight: number): number {
  if (mode === 1) return delta * lineHeight;
  if (mode === 2) return delta * pageHeight;
  return delta;
}

export function onWheel(g: WheelHost, e: WheelEvent): void {
  if (!g.yRange.scaled || e.ctrlKey) return;
  const dy = wheelPixels(e.deltaY, e.deltaMode, g.rh, g.scroll.clientHeight);
  const dx = wheelPixels(e.deltaX, e.deltaMode, g.rh, g.scroll.clientWidth);
  e.preventDefault();
  if (dy) g.setBodyScrollTop(g.bodyScrollTop() + dy);
  if (dx) g.scroll.scrollLeft += dx;
}
