// Fails unless the page's two message catalogs agree: the same keys in both, every message valid ICU
// MessageFormat with the same arguments in both languages, and every key used by the page's code (a key
// is used when its quoted form appears in a source under ui/ that is not a test).
import { readFileSync, readdirSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { TYPE, parse } from "@formatjs/icu-messageformat-parser";

const root = fileURLToPath(new URL("../", import.meta.url));
export const CATALOG_DIR = join(root, "ui/i18n/catalogs");
export const CATALOG_NAMES = ["zh-CN", "en"];

/**
 * The problems of a set of catalogs against the page's sources, one line each.
 * @param {Record<string, Record<string, string>>} catalogs catalogs by language
 * @param {string[]} sources the texts of the page's sources
 */
export function catalogProblems(catalogs, sources) {
  const problems = [];
  const names = Object.keys(catalogs);
  const allKeys = new Set(names.flatMap((name) => Object.keys(catalogs[name])));
  for (const key of allKeys) {
    const missing = names.filter((name) => !Object.hasOwn(catalogs[name], key));
    for (const name of missing) problems.push(`${name}: missing key "${key}"`);
  }
  for (const key of allKeys) {
    const parsed = {};
    for (const name of names) {
      if (!Object.hasOwn(catalogs[name], key)) continue;
      try {
        parsed[name] = parse(catalogs[name][key]);
      } catch (error) {
        problems.push(`${name}: "${key}" is not a valid ICU message (${error.message})`);
      }
    }
    const [first, ...others] = Object.keys(parsed);
    const expected = [...argumentNames(parsed[first])].sort().join(", ");
    for (const other of others) {
      const found = [...argumentNames(parsed[other])].sort().join(", ");
      if (found !== expected)
        problems.push(`${other}: "${key}" takes {${found}}, ${first} takes {${expected}}`);
    }
  }
  const code = sources.join("\n");
  for (const key of allKeys) {
    if (!code.includes(`"${key}"`)) problems.push(`unused key "${key}"`);
  }
  return problems;
}

/** The names of a message's arguments; a language may format one differently (a plural here, plain there). */
function argumentNames(elements, names = new Set()) {
  for (const element of elements) {
    if (element.type === TYPE.literal || element.type === TYPE.pound) continue;
    names.add(element.value);
    if (element.type === TYPE.select || element.type === TYPE.plural) {
      for (const option of Object.values(element.options)) argumentNames(option.value, names);
    }
    if (element.type === TYPE.tag) argumentNames(element.children, names);
  }
  return names;
}

function sourceFiles(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory())
      return ["e2e", "test", "testing", "bench"].includes(name) ? [] : sourceFiles(path);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

export function readCatalogs(dir = CATALOG_DIR) {
  return Object.fromEntries(
    CATALOG_NAMES.map((name) => [name, JSON.parse(readFileSync(join(dir, `${name}.json`), "utf8"))]),
  );
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const sources = sourceFiles(join(root, "ui")).map((path) => readFileSync(path, "utf8"));
  const problems = catalogProblems(readCatalogs(), sources);
  if (problems.length > 0) {
    console.error(`The message catalogs in ${relative(process.cwd(), CATALOG_DIR) || "."} disagree:`);
    for (const problem of problems) console.error(`  ${problem}`);
    process.exit(1);
  }
  console.log(`catalogs ok: ${CATALOG_NAMES.join(", ")}`);
}
