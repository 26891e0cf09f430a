// The first-launch bar, shown with the host until either of its buttons
// dismisses it for good ("qv-seen-launch" in local storage).
import type { LaunchHost } from "./launch";

export const seenLaunchKey = "qv-seen-launch";

export interface FirstLaunchControls {
  readonly bar: HTMLElement;
  readonly later: HTMLElement;
  readonly settings: HTMLElement;
}

export function bindFirstLaunch(c: FirstLaunchControls, storage: Storage, host: LaunchHost | null): void {
  c.bar.hidden = host === null || storage.getItem(seenLaunchKey) !== null;
  const dismissFirstLaunch = () => {
    c.bar.hidden = true;
    storage.setItem(seenLaunchKey, "1");
  };
  c.later.addEventListener("click", dismissFirstLaunch);
  c.settings.addEventListener("click", () => {
    dismissFirstLaunch();
    host?.openDefaultApps();
  });
}
