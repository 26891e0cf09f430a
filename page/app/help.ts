// The help button: shown once the page finds its manual among its own
// assets; the host opens it in the desktop's viewer, a browser in a new window.
import type { LaunchHost } from "./launch";

export const helpAddress = "help.pdf";

export function bindHelp(button: HTMLElement, host: LaunchHost | null): void {
  button.addEventListener("click", () => {
    if (!host) {
      window.open(helpAddress, "_blank", "noopener");
      return;
    }
    void fetch(helpAddress)
      .then((r) => (r.ok ? r.arrayBuffer() : Promise.reject(new Error(r.statusText))))
      .then((body) => host.openHelpPdf(new Uint8Array(body)))
      .catch(() => undefined);
  });
  void fetch(helpAddress, { method: "HEAD" })
    .then((r) => (button.hidden = !r.ok))
    .catch(() => undefined);
}
