// Writing a generated source file that is committed: the generators write it,
// and with --check (run by the native test suite) fail instead when the
// committed file differs from what they would write.
import { readFileSync, writeFileSync } from "node:fs";

export function writeOrCheck(target, text, check, how) {
  if (!check) {
    writeFileSync(target, text);
    return;
  }
  let committed = "";
  try {
    committed = readFileSync(target, "utf8");
  } catch {}
  if (committed !== text) {
    console.error(`${target} is not what ${how} writes; rerun it`);
    process.exit(1);
  }
}
