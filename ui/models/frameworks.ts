// The local inference frameworks a node can serve through, and the built-in model table used
// whenever the platform's catalog is unavailable.

import { t, type MessageKey } from "../i18n/messages";

export type FrameworkId = "unsloth" | "vllm" | "llama.cpp" | "omlx" | "lmstudio";

export interface FrameworkInfo {
  readonly id: FrameworkId;
  readonly label: string;
  readonly defaultUrl: string;
  readonly notice?: MessageKey;
}

export const FRAMEWORKS: readonly FrameworkInfo[] = [
  {
    id: "unsloth",
    label: "Unsloth Desktop",
    defaultUrl: "http://127.0.0.1:8888",
    notice: "models.unslothNotice",
  },
  { id: "vllm", label: "vLLM", defaultUrl: "http://127.0.0.1:8000" },
  { id: "llama.cpp", label: "llama.cpp", defaultUrl: "http://127.0.0.1:8080" },
  { id: "omlx", label: "oMLX", defaultUrl: "http://127.0.0.1:8000" },
  { id: "lmstudio", label: "LM Studio", defaultUrl: "http://127.0.0.1:1234" },
];

export const FRAMEWORK_IDS: readonly FrameworkId[] = FRAMEWORKS.map((f) => f.id);
export const DEFAULT_FRAMEWORK: FrameworkId = "unsloth";

export const unsupportedFrameworkMessage = () => t("models.unsupportedFramework");

export function isFrameworkId(value: unknown): value is FrameworkId {
  return typeof value === "string" && (FRAMEWORK_IDS as readonly string[]).includes(value);
}

export function frameworkInfo(id: FrameworkId): FrameworkInfo {
  return FRAMEWORKS.find((f) => f.id === id) as FrameworkInfo;
}

export function frameworkDefaultUrl(id: FrameworkId): string {
  return frameworkInfo(id).defaultUrl;
}

export function frameworkNotice(id: FrameworkId): MessageKey | undefined {
  return frameworkInfo(id).notice;
}

export function normalizeFramework(text?: string | null): FrameworkId {
  const value = (text ?? "").trim().toLowerCase();
  if (value === "") return DEFAULT_FRAMEWORK;
  if (isFrameworkId(value)) return value;
  throw new Error(unsupportedFrameworkMessage());
}

export const DEFAULT_MODEL_CODE = "qwen3.8:27b";

export interface BuiltinModel {
  readonly modelCode: string;
  readonly huggingfaceId: string;
  readonly mlxId: string;
}

export const BUILTIN_MODELS: readonly BuiltinModel[] = [
  {
    modelCode: "qwen3.8:27b",
    huggingfaceId: "Qwen/Qwen3.8-27B",
    mlxId: "mlx-community/Qwen3.8-27B-4bit",
  },
  {
    modelCode: "qwen3.5:9b",
    huggingfaceId: "Qwen/Qwen3.5-9B",
    mlxId: "mlx-community/Qwen3.5-9B-MLX-8bit",
  },
  {
    modelCode: "qwen3.6:35b",
    huggingfaceId: "Qwen/Qwen3.6-35B-A3B",
    mlxId: "mlx-community/Qwen3.6-35B-A3B-8bit",
  },
  {
    modelCode: "gemma4:26b",
    huggingfaceId: "google/gemma-4-26B-A4B-it",
    mlxId: "mlx-community/gemma-4-26b-a4b-it-8bit",
  },
];

export const BUILTIN_MODEL_CODES: readonly string[] = BUILTIN_MODELS.map((m) => m.modelCode);

export function builtinRuntimeModelId(modelCode: string, framework?: string | null): string | undefined {
  const code = modelCode.trim();
  const model = BUILTIN_MODELS.find((m) => m.modelCode === code);
  if (!model) return undefined;
  return normalizeFramework(framework) === "omlx" ? model.mlxId : model.huggingfaceId;
}
