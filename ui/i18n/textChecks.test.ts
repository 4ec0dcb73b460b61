// @vitest-environment node
// The checks that keep every interface text in the catalogs: the catalogs' agreement (the test command
// runs scripts/check-catalogs.mjs) and the lint rule against texts written in the code.
import { Linter } from "eslint";
import { describe, expect, it } from "vitest";
import { catalogProblems, readCatalogs } from "../../scripts/check-catalogs.mjs";
import interfaceText from "../../scripts/eslint-interface-text.js";

describe("the catalog check", () => {
  const uses = ['t("a.one")', 't("a.two", { count })'];

  it("passes catalogs that agree and are used", () => {
    const catalogs = {
      "zh-CN": { "a.one": "一", "a.two": "{count} 个" },
      en: { "a.one": "One", "a.two": "{count, plural, one {# item} other {# items}}" },
    };
    expect(catalogProblems(catalogs, uses)).toEqual([]);
  });

  it("reports a key missing from either catalog, an unused key, other arguments and a broken message", () => {
    const catalogs = {
      "zh-CN": { "a.one": "一", "a.two": "{count} 个", "a.left": "剩下" },
      en: { "a.two": "{total} items", "a.left": "Left {", "a.extra": "Extra" },
    };
    expect(catalogProblems(catalogs, uses).sort()).toEqual(
      [
        'en: missing key "a.one"',
        'zh-CN: missing key "a.extra"',
        'en: "a.two" takes {total}, zh-CN takes {count}',
        expect.stringMatching(/^en: "a\.left" is not a valid ICU message/),
        'unused key "a.left"',
        'unused key "a.extra"',
      ].sort(),
    );
  });

  it("reads the page's two catalogs", () => {
    expect(Object.keys(readCatalogs()).sort()).toEqual(["en", "zh-CN"]);
  });
});

describe("the interface text rule", () => {
  const linter = new Linter();
  const problems = (code: string) =>
    linter
      .verify(
        code,
        {
          files: ["**/*.jsx"],
          plugins: { orvane: interfaceText },
          languageOptions: { parserOptions: { ecmaFeatures: { jsx: true } } },
          rules: { "orvane/no-interface-text": "error" },
        },
        "view.jsx",
      )
      .map((problem) => `${problem.line}:${problem.column}`);

  it("reports words in JSX, text attributes and Chinese anywhere", () => {
    const code = [
      "const note = `已复制 ${count} 行`;",
      'const label = "停止";',
      "const a = <p>Saved</p>;",
      'const b = <input placeholder="Search" aria-label={"Search"} />;',
    ].join("\n");
    expect(problems(code)).toEqual(["1:14", "2:15", "3:14", "4:18", "4:39"]);
  });

  it("lets texts from the catalogs, numbers and punctuation through", () => {
    const code = [
      'const a = <p title={t("log.copy")}>{t("log.copy")} · {count}% 1/2</p>;',
      'const b = <input className="log-search" type="search" />;',
    ].join("\n");
    expect(problems(code)).toEqual([]);
  });
});
