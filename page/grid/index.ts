// The grid component's public face.
export { GridView, type CellRef, type SelRect } from "./view";
export type { GridOptions, GridSource, ThemeName } from "./source";
export type { ColumnFilter } from "./filter";
export { cellAddress, columnLabel } from "./labels";
export { needsTsvQuote, parseTsv, toTsv } from "./clipboard";
