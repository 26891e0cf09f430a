// The part of papaparse's interface the benchmarks use (it ships no types).
declare module "papaparse" {
  const Papa: { parse(input: string, config?: Record<string, unknown>): { data: unknown[]; errors: unknown[] } };
  export default Papa;
}
