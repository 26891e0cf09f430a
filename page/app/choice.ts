// A question with more answers than yes and no, as the window's own dialog:
// the host shows a prompt whose default text starts with "qv-choice:" as a
// question with one button per answer (host/app/script_dialogs.cpp) and
// answers with the button's index.
export const choiceMark = "qv-choice:";

export function choiceRequest(answers: readonly string[], fallback: number): string {
  return `${choiceMark}${fallback}\n${answers.join("\n")}`;
}

// The index answered, null when the dialog was closed (or the answer is not one).
export function readChoice(reply: string | null, count: number): number | null {
  if (reply === null || !/^\d+$/.test(reply)) return null;
  const n = Number(reply);
  return n < count ? n : null;
}

// Asks through the page's prompt, which only the host turns into buttons.
export function hostChoose(message: string, answers: readonly string[], fallback: number): number | null {
  return readChoice(prompt(message, choiceRequest(answers, fallback)), answers.length);
}
