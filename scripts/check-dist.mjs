// Fails the build unless dist/ holds exactly what the desktop shell embeds (index.html, one script and
// one style sheet under assets/) plus the in-page simulation of the backend, one chunk the page loads only
// in an ordinary browser and the shell leaves out. The page's script must not import the simulation
// statically, or the desktop shell would need it.
import { readFileSync, readdirSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { fileURLToPath } from "node:url";

const dist = fileURLToPath(new URL("../dist/", import.meta.url));

function walk(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? walk(path) : [relative(dist, path).split("\\").join("/")];
  });
}

function fail(message, files) {
  console.error(message);
  for (const f of files) console.error(`  ${f}`);
  process.exit(1);
}

const files = walk(dist).sort();
const scripts = files.filter((f) => /^assets\/index-[^/]+\.js$/.test(f));
const styles = files.filter((f) => /^assets\/[^/]+\.css$/.test(f));
const simulation = files.filter((f) => /^assets\/simulation-[^/]+\.js$/.test(f));
const ok =
  files.length === 4 &&
  files.includes("index.html") &&
  scripts.length === 1 &&
  styles.length === 1 &&
  simulation.length === 1;
if (!ok) {
  fail(
    "dist/ must hold exactly index.html, one assets/index-*.js, one assets/*.css and one assets/simulation-*.js; found:",
    files,
  );
}
const script = readFileSync(join(dist, scripts[0]), "utf8");
const staticImport = /(?:^|[;}\s])import\s*[{*\w][^;]*?from\s*["'`]\.\/simulation-/;
const dynamicImport = /import\(\s*["'`]\.\/simulation-[^"'`]+\.js["'`]\s*\)/;
if (staticImport.test(script) || !dynamicImport.test(script)) {
  fail(`${scripts[0]} must load the simulation only through a dynamic import:`, [simulation[0]]);
}
console.log(`dist/ ok: ${files.join(", ")}`);
