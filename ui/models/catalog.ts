// Page-side form of the platform's model catalog, and the rules that keep the form's model code
// and runtime model id consistent with it.
import {
  BUILTIN_MODEL_CODES,
  DEFAULT_MODEL_CODE,
  type FrameworkId,
  builtinRuntimeModelId,
  isFrameworkId,
  normalizeFramework,
} from "./frameworks";

export interface RuntimeModelOption {
  readonly modelName: string;
  readonly modelId: string;
}

export type RuntimeModelMappings = Partial<Record<FrameworkId, string>>;
export type RuntimeModelOptionsMap = Partial<Record<FrameworkId, readonly RuntimeModelOption[]>>;

export interface CatalogEntry {
  readonly modelCode: string;
  readonly huggingfaceModelIds: readonly string[];
  readonly runtimeModelMappings: RuntimeModelMappings;
  readonly runtimeModelOptions: RuntimeModelOptionsMap;
}

const HF_FRAMEWORKS: readonly FrameworkId[] = ["vllm", "lmstudio", "unsloth", "llama.cpp"];

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function cleanIdList(list: readonly string[], fallback: readonly string[]): string[] {
  const seen = new Set<string>();
  let out: string[] = [];
  for (const raw of list) {
    const id = raw.trim();
    if (id === "" || seen.has(id)) continue;
    seen.add(id);
    out.push(id);
  }
  if (out.length === 0) out = [...fallback];
  const front = out.filter((id) => id === DEFAULT_MODEL_CODE);
  const rest = out.filter((id) => id !== DEFAULT_MODEL_CODE);
  return [...front, ...rest];
}

export function parseRuntimeModelPairs(value: unknown): RuntimeModelOption[] {
  if (!Array.isArray(value)) return [];
  const taken = new Set<string>();
  const out: RuntimeModelOption[] = [];
  for (const element of value) {
    if (!Array.isArray(element) || element.length < 2) continue;
    const first: unknown = element[0];
    const second: unknown = element[1];
    const modelName = typeof first === "string" ? first.trim() : "";
    const modelId = typeof second === "string" ? second.trim() : "";
    if (modelName === "" || modelId === "" || taken.has(modelId)) continue;
    taken.add(modelId);
    out.push({ modelName, modelId });
  }
  return out;
}

export function defaultRuntimeMappings(
  modelCode: string,
  givenMappings: unknown,
  huggingfaceIds: readonly string[],
): RuntimeModelMappings {
  const first = cleanIdList(huggingfaceIds, [])[0];
  const mlx = builtinRuntimeModelId(modelCode, "omlx");
  const map: RuntimeModelMappings = {};
  if (first !== undefined) {
    for (const fw of HF_FRAMEWORKS) map[fw] = first;
  }
  const omlx = mlx ?? first;
  if (omlx !== undefined) map.omlx = omlx;
  if (isRecord(givenMappings)) {
    for (const [rawKey, value] of Object.entries(givenMappings)) {
      const key = rawKey.trim().toLowerCase();
      if (!isFrameworkId(key) || typeof value !== "string") continue;
      const id = value.trim();
      if (id !== "") map[key] = id;
    }
  }
  return map;
}

export function defaultRuntimeOptions(
  modelCode: string,
  givenOptions: unknown,
  huggingfaceIds: readonly string[],
  mappings: RuntimeModelMappings,
): RuntimeModelOptionsMap {
  const ids = cleanIdList(huggingfaceIds, []).map((id) => ({ modelName: id, modelId: id }));
  const mlx = builtinRuntimeModelId(modelCode, "omlx");
  const mappingOption = (fw: FrameworkId): RuntimeModelOption[] | undefined => {
    const id = (mappings[fw] ?? "").trim();
    return id === "" ? undefined : [{ modelName: id, modelId: id }];
  };
  const map: RuntimeModelOptionsMap = {};
  if (ids.length > 0) {
    for (const fw of HF_FRAMEWORKS) map[fw] = mappingOption(fw) ?? ids;
  }
  if (mlx !== undefined || ids.length > 0) {
    const single = mlx !== undefined ? { modelName: mlx, modelId: mlx } : ids[0];
    map.omlx = mappingOption("omlx") ?? (single ? [single] : []);
  }
  if (isRecord(givenOptions)) {
    for (const [rawKey, value] of Object.entries(givenOptions)) {
      const key = rawKey.trim().toLowerCase();
      if (!isFrameworkId(key)) continue;
      const parsed = parseRuntimeModelPairs(value);
      if (parsed.length > 0) map[key] = parsed;
    }
  }
  return map;
}

function readIds(value: unknown): string[] {
  if (value === undefined || value === null) return [];
  if (!Array.isArray(value) || !value.every((v) => typeof v === "string")) {
    throw new Error("malformed catalog item: huggingfaceModelIds must be a list of strings");
  }
  return value as string[];
}

function buildEntry(
  code: string,
  ids: readonly string[],
  givenMappings: unknown,
  givenOptions: unknown,
): CatalogEntry {
  const huggingfaceModelIds = cleanIdList(ids, []);
  const runtimeModelMappings = defaultRuntimeMappings(code, givenMappings, ids);
  const runtimeModelOptions = defaultRuntimeOptions(code, givenOptions, ids, runtimeModelMappings);
  return { modelCode: code, huggingfaceModelIds, runtimeModelMappings, runtimeModelOptions };
}

export function normalizeCatalog(
  items: readonly unknown[],
  fallbackCodes: readonly string[] = BUILTIN_MODEL_CODES,
): CatalogEntry[] {
  const entries: CatalogEntry[] = [];
  const taken = new Set<string>();
  for (const item of items) {
    if (!isRecord(item)) throw new Error("malformed catalog item: not an object");
    const rawCode = item.modelCode ?? "";
    if (typeof rawCode !== "string") throw new Error("malformed catalog item: modelCode must be a string");
    const code = rawCode.trim();
    const entry = buildEntry(
      code,
      readIds(item.huggingfaceModelIds),
      item.runtimeModelMappings,
      item.runtimeModelOptions,
    );
    if (code === "" || taken.has(code)) continue;
    taken.add(code);
    entries.push(entry);
  }
  if (entries.length > 0) {
    return [
      ...entries.filter((e) => e.modelCode === DEFAULT_MODEL_CODE),
      ...entries.filter((e) => e.modelCode !== DEFAULT_MODEL_CODE),
    ];
  }
  return fallbackCodes.map((code) => {
    const hf = builtinRuntimeModelId(code, "vllm");
    return buildEntry(code, hf === undefined ? [] : [hf], undefined, undefined);
  });
}

export const BUILTIN_CATALOG: readonly CatalogEntry[] = normalizeCatalog([]);

export function catalogCodes(catalog: readonly CatalogEntry[]): string[] {
  return catalog.map((e) => e.modelCode);
}

export function deriveGatewayBaseUrl(relayWsUrl: string): string | undefined {
  const text = relayWsUrl.trim();
  if (text === "") return undefined;
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return undefined;
  }
  const schemes: Record<string, string> = {
    "ws:": "http:",
    "wss:": "https:",
    "http:": "http:",
    "https:": "https:",
  };
  const scheme = schemes[url.protocol];
  if (scheme === undefined) return undefined;
  // Special-to-special scheme changes are allowed by the URL setter, so this keeps host and port.
  url.protocol = scheme;
  url.pathname = "/";
  url.search = "";
  url.hash = "";
  const out = url.toString();
  return out.endsWith("/") ? out.slice(0, -1) : out;
}

export function catalogRequestFor(relayWsUrl: string): { gatewayBaseUrl?: string } {
  const gatewayBaseUrl = deriveGatewayBaseUrl(relayWsUrl);
  return gatewayBaseUrl === undefined ? {} : { gatewayBaseUrl };
}

export function chooseModelCode(current: string, codes: readonly string[]): string {
  const cleaned = cleanIdList(codes, BUILTIN_MODEL_CODES);
  const code = current.trim();
  if (code !== "" && cleaned.includes(code)) return code;
  if (cleaned.includes(DEFAULT_MODEL_CODE)) return DEFAULT_MODEL_CODE;
  return cleaned[0] ?? DEFAULT_MODEL_CODE;
}

function findEntry(modelCode: string, catalog: readonly CatalogEntry[]): CatalogEntry | undefined {
  return catalog.find((e) => e.modelCode === modelCode);
}

export function defaultRuntimeModelName(
  modelCode: string,
  catalog: readonly CatalogEntry[],
  framework?: string | null,
): string {
  const code = modelCode.trim();
  if (code === "") return "";
  const fw = normalizeFramework(framework);
  const entry = findEntry(code, catalog);
  if (!entry) return "";
  const firstOption = entry.runtimeModelOptions[fw]?.[0];
  if (firstOption) return firstOption.modelName;
  const mapping = entry.runtimeModelMappings[fw];
  if (typeof mapping === "string" && mapping.trim() !== "") return mapping.trim();
  return entry.huggingfaceModelIds[0] ?? "";
}

export function listRuntimeModelOptions(
  modelCode: string,
  catalog: readonly CatalogEntry[],
  framework?: string | null,
): readonly RuntimeModelOption[] {
  const code = modelCode.trim();
  if (code === "") return [];
  const fw = normalizeFramework(framework);
  const options = findEntry(code, catalog)?.runtimeModelOptions[fw];
  if (options && options.length > 0) return options;
  const name = defaultRuntimeModelName(code, catalog, fw);
  return name === "" ? [] : [{ modelName: name, modelId: name }];
}

export function effectiveRuntimeModelId(
  modelCode: string,
  catalog: readonly CatalogEntry[],
  framework: string | null | undefined,
  currentId: string | null | undefined,
): string {
  const options = listRuntimeModelOptions(modelCode, catalog, framework);
  const current = (currentId ?? "").trim();
  if (current !== "" && options.some((o) => o.modelId === current)) return current;
  return options[0]?.modelId ?? "";
}

export function runtimeModelOptionLabel(option: RuntimeModelOption): string {
  return option.modelName === option.modelId ? option.modelId : `${option.modelName} · ${option.modelId}`;
}

/** The model select's codes: catalog order, with a stored code the catalog lacks kept visible first. */
export function modelSelectCodes(profileModelCode: string, catalog: readonly CatalogEntry[]): string[] {
  const codes = catalogCodes(catalog);
  const current = profileModelCode.trim();
  return current !== "" && !codes.includes(current) ? [current, ...codes] : codes;
}
