export const CATALOG_DIR: string;
export const CATALOG_NAMES: readonly string[];
export function catalogProblems(
  catalogs: Record<string, Record<string, string>>,
  sources: readonly string[],
): string[];
export function readCatalogs(dir?: string): Record<string, Record<string, string>>;
