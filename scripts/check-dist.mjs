// Fails the build unless dist/ holds exactly the three files the desktop shell embeds:
// index.html, one script and one style sheet under assets/.
import { readdirSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { fileURLToPath } from "node:url";

const dist = fileURLToPath(new URL("../dist/", import.meta.url));

function walk(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? walk(path) : [relative(dist, path).split("\\").join("/")];
  });
}

const files = walk(dist).sort();
const scripts = files.filter((f) => /^assets\/[^/]+\.js$/.test(f));
const styles = files.filter((f) => /^assets\/[^/]+\.css$/.test(f));
const ok = files.length === 3 && files.includes("index.html") && scripts.length === 1 && styles.length === 1;
if (!ok) {
  console.error(`dist/ must hold exactly index.html, one assets/*.js and one assets/*.css; found:`);
  for (const f of files) console.error(`  ${f}`);
  process.exit(1);
}
console.log(`dist/ ok: ${files.join(", ")}`);
