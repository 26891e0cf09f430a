// Journals left behind by a window that ended without saving, listed in the
// first-launch area when the program starts with no file: each entry opens
// its file, which then offers the restore.
import { journalTime, leftJournals, type JournalHost } from "./journal";

export async function showLeftJournals(box: HTMLElement, host: JournalHost, open: (path: string) => void): Promise<void> {
  let left: Awaited<ReturnType<typeof leftJournals>>;
  try {
    left = await leftJournals(host);
  } catch {
    return;
  }
  box.replaceChildren();
  if (left.length === 0) return;
  const label = document.createElement("span");
  label.textContent = "保存されなかった編集:";
  box.append(label);
  for (const j of left) {
    const button = document.createElement("button");
    button.className = "fm-link";
    button.textContent = `${j.name}（${j.ops}件、${journalTime(j.modified)}）`;
    button.title = j.path;
    button.addEventListener("click", () => {
      box.hidden = true;
      open(j.path);
    });
    box.append(button);
  }
  const close = document.createElement("button");
  close.textContent = "閉じる";
  close.addEventListener("click", () => (box.hidden = true));
  box.append(close);
  box.hidden = false;
}
