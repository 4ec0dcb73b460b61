import { describe, expect, it } from "vitest";
import {
  BUILTIN_CATALOG,
  catalogRequestFor,
  chooseModelCode,
  cleanIdList,
  defaultRuntimeModelName,
  deriveGatewayBaseUrl,
  effectiveRuntimeModelId,
  listRuntimeModelOptions,
  modelSelectCodes,
  normalizeCatalog,
  parseRuntimeModelPairs,
  runtimeModelOptionLabel,
} from "./catalog";
import { builtinRuntimeModelId, normalizeFramework, unsupportedFrameworkMessage } from "./frameworks";

describe("frameworks", () => {
  it.each([
    [undefined, "unsloth"],
    ["", "unsloth"],
    ["  ", "unsloth"],
    [" VLLM ", "vllm"],
    ["llama.cpp", "llama.cpp"],
    ["LMStudio", "lmstudio"],
    ["OMLX", "omlx"],
  ])("normalizeFramework(%j) = %s", (input, expected) => {
    expect(normalizeFramework(input)).toBe(expected);
  });

  it("rejects frameworks outside the five", () => {
    expect(() => normalizeFramework("ollama")).toThrow(unsupportedFrameworkMessage());
  });

  it.each([
    [" gemma4:26b ", "omlx", "mlx-community/gemma-4-26b-a4b-it-8bit"],
    ["gemma4:26b", "vllm", "google/gemma-4-26B-A4B-it"],
    ["qwen3.5:9b", "", "Qwen/Qwen3.5-9B"],
    ["other:1b", "vllm", undefined],
  ])("builtinRuntimeModelId(%j, %j)", (code, fw, expected) => {
    expect(builtinRuntimeModelId(code, fw)).toBe(expected);
  });
});

describe("cleanIdList", () => {
  it.each([
    { list: [" a ", "", "b", "a", "  "], fallback: ["x"], expected: ["a", "b"] },
    { list: ["", " "], fallback: ["x", "y"], expected: ["x", "y"] },
    { list: ["a", "qwen3.8:27b", "b", " qwen3.8:27b"], fallback: [], expected: ["qwen3.8:27b", "a", "b"] },
    { list: [], fallback: ["b", "qwen3.8:27b"], expected: ["qwen3.8:27b", "b"] },
  ])("$list with fallback $fallback", ({ list, fallback, expected }) => {
    expect(cleanIdList(list, fallback)).toEqual(expected);
  });
});

describe("parseRuntimeModelPairs", () => {
  it("skips short, blank, non-text and repeated pairs", () => {
    expect(
      parseRuntimeModelPairs([
        [" Name A ", " id-a "],
        ["only-one"],
        "not a list",
        ["  ", "id-b"],
        ["Dup", "id-a"],
        [1, "id-c"],
        ["C", "id-c", "extra"],
      ]),
    ).toEqual([
      { modelName: "Name A", modelId: "id-a" },
      { modelName: "C", modelId: "id-c" },
    ]);
    expect(parseRuntimeModelPairs({ a: 1 })).toEqual([]);
  });
});

describe("normalizeCatalog", () => {
  it("drops empty and repeated codes and moves the default code first", () => {
    const catalog = normalizeCatalog([
      { modelCode: "qwen3.5:9b" },
      { modelCode: "  qwen3.8:27b  " },
      { modelCode: "qwen3.5:9b", huggingfaceModelIds: ["ignored"] },
      { modelCode: "" },
    ]);
    expect(catalog.map((e) => e.modelCode)).toEqual(["qwen3.8:27b", "qwen3.5:9b"]);
    // The built-in MLX id still maps omlx for a known code without ids.
    expect(catalog[1]?.runtimeModelMappings).toEqual({ omlx: "mlx-community/Qwen3.5-9B-MLX-8bit" });
    expect(catalog[1]?.huggingfaceModelIds).toEqual([]);
  });

  it("builds the fallback catalog from the built-in table", () => {
    expect(BUILTIN_CATALOG.map((e) => e.modelCode)).toEqual([
      "qwen3.8:27b",
      "qwen3.5:9b",
      "qwen3.6:35b",
      "gemma4:26b",
    ]);
    const gemma = BUILTIN_CATALOG[3];
    expect(gemma?.huggingfaceModelIds).toEqual(["google/gemma-4-26B-A4B-it"]);
    for (const fw of ["vllm", "lmstudio", "unsloth", "llama.cpp"] as const) {
      expect(gemma?.runtimeModelMappings[fw]).toBe("google/gemma-4-26B-A4B-it");
      expect(gemma?.runtimeModelOptions[fw]).toEqual([
        { modelName: "google/gemma-4-26B-A4B-it", modelId: "google/gemma-4-26B-A4B-it" },
      ]);
    }
    expect(gemma?.runtimeModelOptions.omlx).toEqual([
      {
        modelName: "mlx-community/gemma-4-26b-a4b-it-8bit",
        modelId: "mlx-community/gemma-4-26b-a4b-it-8bit",
      },
    ]);
    expect(normalizeCatalog([{ modelCode: " " }])).toEqual(BUILTIN_CATALOG);
    expect(normalizeCatalog([], ["zz:1b"])).toEqual([
      { modelCode: "zz:1b", huggingfaceModelIds: [], runtimeModelMappings: {}, runtimeModelOptions: {} },
    ]);
  });

  it("lets given mappings and options override the defaults, for the five frameworks only", () => {
    const [entry] = normalizeCatalog([
      {
        modelCode: "custom:7b",
        huggingfaceModelIds: [" org/custom-7b ", "org/custom-7b-alt", "org/custom-7b"],
        runtimeModelMappings: { " VLLM ": " served-name ", ollama: "x", lmstudio: "  ", unsloth: 3 },
        runtimeModelOptions: {
          "LLAMA.CPP": [
            ["Q4 build", "custom-q4.gguf"],
            ["  ", "blank-name"],
            ["Repeat", "custom-q4.gguf"],
          ],
          lmstudio: [["", ""]],
          other: [["a", "b"]],
        },
      },
    ]);
    expect(entry?.huggingfaceModelIds).toEqual(["org/custom-7b", "org/custom-7b-alt"]);
    expect(entry?.runtimeModelMappings).toEqual({
      vllm: "served-name",
      lmstudio: "org/custom-7b",
      unsloth: "org/custom-7b",
      "llama.cpp": "org/custom-7b",
      omlx: "org/custom-7b",
    });
    expect(entry?.runtimeModelOptions).toEqual({
      vllm: [{ modelName: "served-name", modelId: "served-name" }],
      lmstudio: [{ modelName: "org/custom-7b", modelId: "org/custom-7b" }],
      unsloth: [{ modelName: "org/custom-7b", modelId: "org/custom-7b" }],
      "llama.cpp": [{ modelName: "Q4 build", modelId: "custom-q4.gguf" }],
      omlx: [{ modelName: "org/custom-7b", modelId: "org/custom-7b" }],
    });
    expect(runtimeModelOptionLabel(entry!.runtimeModelOptions["llama.cpp"]![0]!)).toBe(
      "Q4 build · custom-q4.gguf",
    );
    expect(runtimeModelOptionLabel({ modelName: "a", modelId: "a" })).toBe("a");
  });

  it.each([null, 42, { modelCode: 7 }, { modelCode: "x", huggingfaceModelIds: "not-a-list" }])(
    "fails on the malformed item %j",
    (item) => {
      expect(() => normalizeCatalog([item])).toThrow();
    },
  );
});

describe("runtime model choice", () => {
  const bare = normalizeCatalog([{ modelCode: "bare:1b" }]);
  const mappedOnly = normalizeCatalog([
    { modelCode: "bare:1b", runtimeModelMappings: { vllm: "served/bare" } },
  ]);

  it.each([
    {
      name: "fallback omlx gemma",
      catalog: BUILTIN_CATALOG,
      code: "gemma4:26b",
      fw: "omlx",
      current: "",
      expected: "mlx-community/gemma-4-26b-a4b-it-8bit",
    },
    {
      name: "current id kept when offered",
      catalog: BUILTIN_CATALOG,
      code: "qwen3.5:9b",
      fw: "vllm",
      current: " Qwen/Qwen3.5-9B ",
      expected: "Qwen/Qwen3.5-9B",
    },
    {
      name: "stale id replaced by first option",
      catalog: BUILTIN_CATALOG,
      code: "qwen3.5:9b",
      fw: "vllm",
      current: "Qwen/Qwen3.8-27B",
      expected: "Qwen/Qwen3.5-9B",
    },
    {
      name: "entry without ids or mappings",
      catalog: bare,
      code: "bare:1b",
      fw: "vllm",
      current: "x",
      expected: "",
    },
    {
      name: "mapping without ids",
      catalog: mappedOnly,
      code: "bare:1b",
      fw: "vllm",
      current: "",
      expected: "served/bare",
    },
    {
      name: "mapping for another framework",
      catalog: mappedOnly,
      code: "bare:1b",
      fw: "lmstudio",
      current: "",
      expected: "",
    },
    {
      name: "code the catalog lacks",
      catalog: BUILTIN_CATALOG,
      code: "missing:1b",
      fw: "vllm",
      current: "",
      expected: "",
    },
    { name: "empty code", catalog: BUILTIN_CATALOG, code: "  ", fw: "vllm", current: "", expected: "" },
  ])("$name", ({ catalog, code, fw, current, expected }) => {
    expect(effectiveRuntimeModelId(code, catalog, fw, current)).toBe(expected);
  });

  it("offers a mapping without ids through the default name", () => {
    expect(mappedOnly[0]?.runtimeModelOptions).toEqual({});
    expect(defaultRuntimeModelName("bare:1b", mappedOnly, "vllm")).toBe("served/bare");
    expect(listRuntimeModelOptions("bare:1b", mappedOnly, "vllm")).toEqual([
      { modelName: "served/bare", modelId: "served/bare" },
    ]);
    expect(listRuntimeModelOptions("bare:1b", bare, "vllm")).toEqual([]);
  });
});

describe("chooseModelCode and the model select", () => {
  it.each([
    { current: " qwen3.5:9b ", codes: ["qwen3.8:27b", "qwen3.5:9b"], expected: "qwen3.5:9b" },
    { current: "gone:1b", codes: ["qwen3.5:9b", "qwen3.8:27b"], expected: "qwen3.8:27b" },
    { current: "gone:1b", codes: ["b:1b", "a:1b"], expected: "b:1b" },
    { current: "", codes: [], expected: "qwen3.8:27b" },
    { current: "gemma4:26b", codes: [" "], expected: "gemma4:26b" },
  ])("$current among $codes", ({ current, codes, expected }) => {
    expect(chooseModelCode(current, codes)).toBe(expected);
  });

  it("keeps a stored code the catalog lacks visible, first", () => {
    expect(modelSelectCodes(" gone:1b ", BUILTIN_CATALOG)).toEqual([
      "gone:1b",
      "qwen3.8:27b",
      "qwen3.5:9b",
      "qwen3.6:35b",
      "gemma4:26b",
    ]);
    expect(modelSelectCodes("qwen3.5:9b", BUILTIN_CATALOG)).toHaveLength(4);
  });
});

describe("deriveGatewayBaseUrl", () => {
  it.each([
    ["wss://relay.example.com/ws/path?token=1#frag", "https://relay.example.com"],
    ["ws://relay.example.com:9000/socket", "http://relay.example.com:9000"],
    ["  https://user:pw@gw.example.com:8443/x/ ", "https://user:pw@gw.example.com:8443"],
    ["http://127.0.0.1:8080", "http://127.0.0.1:8080"],
    ["wss://relay.example.com:443/", "https://relay.example.com"],
    ["ftp://relay.example.com/", undefined],
    ["not a url", undefined],
    ["   ", undefined],
  ])("%j -> %j", (relay, expected) => {
    expect(deriveGatewayBaseUrl(relay)).toBe(expected);
  });

  it("sends an empty request when there is no gateway base", () => {
    expect(catalogRequestFor("ftp://x/")).toEqual({});
    expect(catalogRequestFor("ws://h:9000/p")).toEqual({ gatewayBaseUrl: "http://h:9000" });
  });
});
