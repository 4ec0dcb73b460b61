// Fails the build unless dist/ holds exactly what the desktop shell embeds (index.html, one script, one
// style sheet and the statistics view's chunk under assets/) plus the in-page simulation of the backend, one
// chunk the page loads only in an ordinary browser and the shell leaves out. The page's script must load
// both chunks only through dynamic imports: the simulation statically imported would be needed by the
// desktop shell, and the statistics view (with its chart library) would weigh on every start.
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
const statistics = files.filter((f) => /^assets\/statistics-[^/]+\.js$/.test(f));
const ok =
  files.length === 5 &&
  files.includes("index.html") &&
  scripts.length === 1 &&
  styles.length === 1 &&
  simulation.length === 1 &&
  statistics.length === 1;
if (!ok) {
  fail(
    "dist/ must hold exactly index.html, one assets/index-*.js, one assets/*.css, one assets/simulation-*.js and one assets/statistics-*.js; found:",
    files,
  );
}
const script = readFileSync(join(dist, scripts[0]), "utf8");
for (const [name, chunk] of [
  ["simulation", simulation[0]],
  ["statistics", statistics[0]],
]) {
  const staticImport = new RegExp(`(?:^|[;}\\s])import\\s*[{*\\w][^;]*?from\\s*["'\`]\\./${name}-`);
  const dynamicImport = new RegExp(`import\\(\\s*["'\`]\\./${name}-[^"'\`]+\\.js["'\`]\\s*\\)`);
  if (staticImport.test(script) || !dynamicImport.test(script)) {
    fail(`${scripts[0]} must load the ${name} chunk only through a dynamic import:`, [chunk]);
  }
}
const statisticsScript = readFileSync(join(dist, statistics[0]), "utf8");
if (/["'`]\.\/simulation-/.test(statisticsScript)) {
  fail(`${statistics[0]} must not load the simulation, which the desktop shell leaves out:`, [simulation[0]]);
}
console.log(`dist/ ok: ${files.join(", ")}`);
