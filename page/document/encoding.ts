// Encoding detection, computed by the core.
import { loadCore, type EncodingInfo } from "./core";

export type { EncodingInfo };

export async function detectEncoding(bytes: Uint8Array): Promise<EncodingInfo> {
  const core = await loadCore();
  return core.detectEncoding(bytes);
}
