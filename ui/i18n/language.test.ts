import { describe, expect, it } from "vitest";
import { languageOfPreferences, resolveLanguage } from "./language";

describe("the page's language", () => {
  it.each([
    [["zh-CN", "zh"], "zh-CN"],
    [["zh-TW"], "zh-CN"],
    [["zh"], "zh-CN"],
    [["en-US", "zh-CN"], "en"],
    [["de-DE"], "en"],
    [["zhx"], "en"],
    [[], "zh-CN"],
  ] as const)("follows the preferred languages %j", (preferred, expected) => {
    expect(languageOfPreferences(preferred)).toBe(expected);
  });

  it("takes the user's choice over the preferred languages", () => {
    expect(resolveLanguage("en", ["zh-CN"])).toBe("en");
    expect(resolveLanguage("zh-CN", ["en-US"])).toBe("zh-CN");
    expect(resolveLanguage("system", ["en-US"])).toBe("en");
  });
});
