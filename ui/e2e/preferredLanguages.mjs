// Makes a page's browser prefer other languages, as the desktop window does with the language the app
// resolved from the system (the browser itself keeps preferring Chinese).

/** Before the page's scripts run, `navigator.languages` answers `languages`. */
export function preferLanguages(page, languages) {
  return page.addInitScript((list) => {
    Object.defineProperty(Navigator.prototype, "languages", { configurable: true, get: () => [...list] });
    Object.defineProperty(Navigator.prototype, "language", { configurable: true, get: () => list[0] });
  }, languages);
}
