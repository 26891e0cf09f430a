// The question asked before characters the document's encoding cannot hold
// are written, by a save or by a fold (an edit written into the bytes by a
// structural edit, an undo or a redo): it names the first cells and their
// characters, and where some of them have a usual form in the encoding
// (〜 typed by an input method, held by Shift_JIS as ～) it offers to write
// those so.
import type { LossReport, LossyAnswer } from "../document/document";
import { cellAddress } from "../grid";

export interface LossyAsker {
  confirm(message: string): boolean;
  // A question with the answers as buttons, in order, `fallback` the one
  // Enter gives; the index answered, null when the dialog was closed.
  // Without it only yes and no can be asked.
  choose?(message: string, answers: readonly string[], fallback: number): number | null;
}

export type LossyStep = "save" | "fold";

export const lossyTexts = {
  foldIntro: "この操作では編集中のセルの内容を書き込みます。",
  ask: { save: "「?」に置き換えて保存しますか？", fold: "「?」に置き換えて続けますか？" },
  usualForms: (label: string) =>
    `「字形を変換」を選ぶと、〜 → ～ のように ${label} にある同じ記号の字形で書き、ほかは「?」にします。`,
  answers: ["いいえ", "字形を変換", "はい"] as const,
};

// "B3「〜」、C4「😀」 ほか 2 セル"
export function lossyCells(report: LossReport): string {
  const named = report.first.map((cell) => `${cellAddress(cell.row, cell.col)}「${cell.chars}」`).join("、");
  const more = report.cells - report.first.length;
  return more > 0 ? `${named} ほか ${more} セル` : named;
}

export function lossyQuestion(label: string, report: LossReport, step: LossyStep, usualForms: boolean): string {
  const lines = [
    ...(step === "fold" ? [lossyTexts.foldIntro] : []),
    `${label} で表現できない文字が ${report.chars} 文字あります。`,
    lossyCells(report),
    lossyTexts.ask[step],
    ...(usualForms ? [lossyTexts.usualForms(label)] : []),
  ];
  return lines.join("\n");
}

// The user's answer: "?" for every such character, usual forms where there
// are any, or null (nothing is written). "いいえ" is what Enter gives.
export function askLossy(asker: LossyAsker, label: string, report: LossReport, step: LossyStep): LossyAnswer {
  const offerForms = report.withUsualForm > 0 && asker.choose !== undefined;
  const message = lossyQuestion(label, report, step, offerForms);
  if (!offerForms || !asker.choose) return asker.confirm(message) ? "question-marks" : null;
  const answer = asker.choose(message, lossyTexts.answers, 0);
  return answer === 1 ? "usual-forms" : answer === 2 ? "question-marks" : null;
}
