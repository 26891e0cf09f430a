// The about box: the version line, closing by its button or a press on the
// backdrop, and the author link, which the host hands to the system's browser.
import type { LaunchHost } from "./launch";

// Set at build time (tools/build-page.mjs): the page's version and the
// address of the maker's web page, empty while there is none to link to.
declare const __QV_VERSION__: string;
declare const __QV_AUTHOR_URL__: string;

export const pageVersion = __QV_VERSION__;
export const authorUrl = __QV_AUTHOR_URL__;

export interface AboutControls {
  readonly box: HTMLElement;
  readonly version: HTMLElement;
  readonly close: HTMLElement;
  readonly link: HTMLAnchorElement;
}

export function bindAbout(c: AboutControls, host: LaunchHost | null): { show(): void } {
  const url = authorUrl;
  c.version.textContent = `v${pageVersion}`;
  const hide = () => (c.box.hidden = true);
  c.close.addEventListener("click", hide);
  c.box.addEventListener("mousedown", (e) => {
    if (e.target === c.box) hide();
  });
  // An address that leads nowhere is worse than none: without one the
  // author line is left out.
  const line = c.link.parentElement ?? c.link;
  line.hidden = !/^https?:\/\//.test(url);
  if (!line.hidden) {
    c.link.href = url;
    c.link.textContent = url.replace(/^https?:\/\//, "").replace(/\/$/, "");
    c.link.addEventListener("click", (e) => {
      if (!host) return;
      e.preventDefault();
      host.openUrl(url);
    });
  }
  return { show: () => (c.box.hidden = false) };
}
