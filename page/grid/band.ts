// The frozen band: the header rows and pinned columns the view shows. A band
// taller (or wider) than the view would leave the body no room and push what
// follows out of the window, so only as many header rows and pinned columns
// are held as leave room for one body row (column) and the scroll bar; the
// others scroll with the body, where they stay reachable.
import type { Axis } from "./axis";

// The column letters' height, the row numbers' width (grid.css), the room
// of a scroll bar and the frozen band's border.
const COL_HEADER_H = 30;
const ROW_HEADER_W = 64;
const SCROLL_BAR = 17;
const BAND_BORDER = 2;

// How many of the first n items fit in room px (n when the room is unknown).
export function bandCount(axis: Axis, n: number, room: number): number {
  let k = n;
  while (k > 0 && axis.start(Math.min(k, axis.count)) > room) k--;
  return k;
}

export interface BandHost {
  readonly wrap: HTMLElement;
  readonly rowGeom: Axis;
  readonly colGeom: Axis;
  readonly freezeN: number;
  readonly freezeC: number;
  bandRows: number;
  bandCols: number;
}

// Sets the band's counts for the panes' present size; whether they changed.
// A grid not laid out (no size yet) holds the whole band.
export function fitBand(g: BandHost): boolean {
  const h = g.wrap.clientHeight;
  const w = g.wrap.clientWidth;
  const rowRoom = h > 0 ? h - COL_HEADER_H - BAND_BORDER - SCROLL_BAR - g.rowGeom.base : Infinity;
  const colRoom = w > 0 ? w - ROW_HEADER_W - BAND_BORDER - SCROLL_BAR - g.colGeom.base : Infinity;
  const rows = bandCount(g.rowGeom, g.freezeN, rowRoom);
  const cols = bandCount(g.colGeom, g.freezeC, colRoom);
  if (rows === g.bandRows && cols === g.bandCols) return false;
  g.bandRows = rows;
  g.bandCols = cols;
  return true;
}
