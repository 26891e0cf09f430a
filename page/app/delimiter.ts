// The menu's delimiter select: automatic, the four common delimiters, or
// any other single ASCII character typed into the field beside it.

// The byte a typed character stands for, or null when it cannot delimit (a
// quote, a line break, not ASCII, not exactly one character).
export function delimiterOf(text: string): number | null {
  if (text.length !== 1) return null;
  const byte = text.charCodeAt(0);
  return byte > 0 && byte < 0x80 && byte !== 0x22 && byte !== 0x0a && byte !== 0x0d ? byte : null;
}

export const messages = {
  badDelimiter: "区切り文字には引用符・改行以外の ASCII 文字を 1 文字だけ指定してください。",
};

export interface DelimiterControls {
  readonly select: HTMLSelectElement;
  readonly other: HTMLInputElement;
}

// Wires the controls: `choose` re-opens with the byte (null: detect) and
// says whether it did; when it did not, the select goes back to what it showed.
export function bindDelimiterSelect(
  { select, other }: DelimiterControls,
  choose: (delimiter: number | null) => boolean,
  alert: (message: string) => void,
): { reset(): void } {
  let shown = select.value;
  const apply = (delimiter: number | null) => {
    if (choose(delimiter)) shown = select.value;
    else {
      select.value = shown;
      other.hidden = shown !== "other";
    }
  };
  select.addEventListener("change", () => {
    other.hidden = select.value !== "other";
    if (select.value === "other") {
      other.value = "";
      other.focus();
      return;
    }
    apply(select.value === "" ? null : Number(select.value));
  });
  other.addEventListener("change", () => {
    if (other.value === "") return;
    const byte = delimiterOf(other.value);
    if (byte === null) {
      alert(messages.badDelimiter);
      other.value = "";
      return;
    }
    apply(byte);
  });
  return {
    reset: () => {
      select.value = "";
      shown = "";
      other.hidden = true;
      other.value = "";
    },
  };
}
