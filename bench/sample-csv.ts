// The benchmarks' 100 MB file, made the same way in every run.

// Ten fields a row of varied length, a fifth of them quoted (some holding
// commas, escaped quotes or line breaks), CR LF line breaks.
export function sampleCsv(size: number): string {
  let seed = 42;
  const rand = () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return (t ^ (t >>> 14)) >>> 0;
  };
  const words = ["12345", "abc", "東京都", "x", "2024-06-01", "3.14159", "", "hello world"];
  const extras = [", more", ' ""q""', "\nline", ""];
  const parts: string[] = [];
  let length = 0;
  while (length < size) {
    const row: string[] = [];
    for (let c = 0; c < 10; ++c) {
      const w = words[rand() % 8]!;
      row.push(rand() % 5 === 0 ? `"${w}${extras[rand() % 4]}"` : w);
    }
    const line = row.join(",") + "\r\n";
    parts.push(line);
    length += Buffer.byteLength(line);
  }
  return parts.join("");
}
