// What the page hands to the desktop through the host. Failures are not
// reported on the page: the desktop shows what it shows.
import { invoke } from "./host";

export interface LaunchHost {
  openUrl(url: string): void;
  openHelpPdf(bytes: Uint8Array): void;
  openDefaultApps(): void;
}

const quietly = (call: Promise<unknown>) => void call.catch(() => undefined);

export const hostLaunch: LaunchHost = {
  openUrl: (url) => quietly(invoke("open_url", { url })),
  openHelpPdf: (bytes) => quietly(invoke("open_help_pdf", { bytes })),
  openDefaultApps: () => quietly(invoke("open_default_apps")),
};
