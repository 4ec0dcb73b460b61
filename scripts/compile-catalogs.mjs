// A Vite plugin that hands the page its message catalogs already parsed (ICU MessageFormat to the
// formatter's element lists), so the bundle needs no message parser. With `pseudo`, the English catalog
// is replaced by a pseudo-locale: every letter accented and the text about 40 % longer, to show where a
// longer translation would be clipped or run into its neighbours.
import { TYPE, parse } from "@formatjs/icu-messageformat-parser";

const CATALOG = /\/ui\/i18n\/catalogs\/([\w-]+)\.json$/;
const ACCENTED = Object.fromEntries(
  [..."abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"].map((letter, index) => [
    letter,
    [..."àƀçđéƒĝĥîĵķĺɱñöþǫŕšţûṽŵẋýžÀƁÇĐÉƑĜĤÎĴĶĹṀÑÖÞǪŔŠŢÛṼŴẊÝŽ"][index],
  ]),
);
const VOWELS = new Set([..."aeiouyAEIOUY"]);

/** Accents every letter and doubles vowels until the text is 40 % longer, then pads with "·". */
export function pseudoText(text) {
  let budget = Math.ceil(text.length * 0.4);
  let out = "";
  for (const char of text) {
    const accented = ACCENTED[char] ?? char;
    out += accented;
    if (budget > 0 && VOWELS.has(char)) {
      out += accented;
      budget -= 1;
    }
  }
  return out + "·".repeat(budget);
}

function pseudoElements(elements) {
  return elements.map((element) => {
    if (element.type === TYPE.literal) return { ...element, value: pseudoText(element.value) };
    if (element.type === TYPE.select || element.type === TYPE.plural) {
      const options = Object.fromEntries(
        Object.entries(element.options).map(([name, option]) => [
          name,
          { ...option, value: pseudoElements(option.value) },
        ]),
      );
      return { ...element, options };
    }
    return element;
  });
}

export function compiledCatalogs({ pseudo = false } = {}) {
  return {
    name: "orvane:compiled-catalogs",
    enforce: "pre",
    transform(code, id) {
      const match = CATALOG.exec(id.split("?")[0].replaceAll("\\", "/"));
      if (match === null) return null;
      const pseudoLocale = pseudo && match[1] === "en";
      const compiled = Object.fromEntries(
        Object.entries(JSON.parse(code)).map(([key, message]) => {
          const elements = parse(message);
          return [key, pseudoLocale ? pseudoElements(elements) : elements];
        }),
      );
      // Still JSON: Vite's own JSON step turns it into a module.
      return { code: JSON.stringify(compiled), map: null };
    },
  };
}
