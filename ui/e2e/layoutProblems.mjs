// Finds text the page draws clipped or on top of other text. Runs in the page (hand it to
// page.evaluate): every visible text node's line boxes must lie inside each ancestor that clips
// (overflow other than visible and not scrolling), and no two texts of one layer (the page, a dialog, a
// menu, the toast) may overlap. Text scrolled out of a scrolling box is not looked at.
export function layoutProblems() {
  const problems = [];
  const LAYERS = "[role=dialog],[role=alertdialog],[role=menu],[role=listbox],.floating-toast-shell";
  const scrolls = (value) => value === "auto" || value === "scroll";
  const describe = (element) => {
    const classes =
      typeof element.className === "string" && element.className
        ? `.${element.className.split(" ").join(".")}`
        : "";
    return `${element.tagName.toLowerCase()}${element.id ? `#${element.id}` : ""}${classes}`;
  };
  const shown = (element) => {
    for (let at = element; at; at = at.parentElement) {
      const style = getComputedStyle(at);
      if (style.display === "none" || style.visibility === "hidden" || Number(style.opacity) === 0)
        return false;
    }
    return true;
  };

  const texts = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const element = node.parentElement;
    if (!/\S/.test(node.textContent ?? "") || element === null || !shown(element)) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    let rects = [...range.getClientRects()].filter((rect) => rect.width > 0.5 && rect.height > 0.5);
    const label = `"${(node.textContent ?? "").trim().slice(0, 40)}" in ${describe(element)}`;
    for (let box = element; box && box !== document.documentElement; box = box.parentElement) {
      const style = getComputedStyle(box);
      if (style.overflowX === "visible" && style.overflowY === "visible") continue;
      // Client sizes are before the frame's scale transform, drawn boxes after it.
      const outer = box.getBoundingClientRect();
      const scaleX = box.offsetWidth > 0 ? outer.width / box.offsetWidth : 1;
      const scaleY = box.offsetHeight > 0 ? outer.height / box.offsetHeight : 1;
      const left = outer.left + box.clientLeft * scaleX;
      const top = outer.top + box.clientTop * scaleY;
      const right = left + box.clientWidth * scaleX;
      const bottom = top + box.clientHeight * scaleY;
      const scrolling = scrolls(style.overflowX) || scrolls(style.overflowY);
      if (scrolling) {
        // Only what is scrolled into view is drawn; that part is looked at further.
        rects = rects
          .map((r) =>
            DOMRect.fromRect({
              x: Math.max(r.left, left),
              y: Math.max(r.top, top),
              width: Math.min(r.right, right) - Math.max(r.left, left),
              height: Math.min(r.bottom, bottom) - Math.max(r.top, top),
            }),
          )
          .filter((r) => r.width > 0.5 && r.height > 0.5);
        continue;
      }
      for (const rect of rects) {
        const outX = style.overflowX !== "visible" && (rect.left < left - 1 || rect.right > right + 1);
        const outY = style.overflowY !== "visible" && (rect.top < top - 1 || rect.bottom > bottom + 1);
        if (outX || outY) {
          problems.push(`${label} is clipped by ${describe(box)}`);
          break;
        }
      }
    }
    if (rects.length > 0) texts.push({ node, label, rects, layer: element.closest(LAYERS) });
  }

  // The layers drawn on top hide what lies under them, so texts are compared within a layer only.
  for (let i = 0; i < texts.length; i += 1) {
    for (let j = i + 1; j < texts.length; j += 1) {
      const a = texts[i];
      const b = texts[j];
      if (a.layer !== b.layer) continue;
      const overlaps = a.rects.some((r) =>
        b.rects.some(
          (s) =>
            Math.min(r.right, s.right) - Math.max(r.left, s.left) > 1 &&
            Math.min(r.bottom, s.bottom) - Math.max(r.top, s.top) > 1,
        ),
      );
      if (overlaps) problems.push(`${a.label} overlaps ${b.label}`);
    }
  }
  return problems;
}
