// The rows a text selection in the log begins and ends in. The log draws only the rows in view, so while a
// selection is there it also draws every row between its two ends: the selection and a copy of it then hold
// all the lines the user chose, however far the view scrolls.
import { type RefObject, useEffect, useState } from "react";

/** The slots of the rows holding the selection's two ends, in either order. */
export type SelectedRows = readonly [number, number];

function slotAt(box: HTMLElement, node: Node | null): number | undefined {
  const element = node instanceof Element ? node : node?.parentElement;
  const row = element?.closest<HTMLElement>(".log-line");
  if (!row || !box.contains(row)) return undefined;
  const slot = Number(row.dataset.slot);
  return Number.isInteger(slot) ? slot : undefined;
}

export function useSelectedRows(boxRef: RefObject<HTMLElement | null>): SelectedRows | undefined {
  const [rows, setRows] = useState<SelectedRows | undefined>(undefined);
  useEffect(() => {
    const update = () => {
      const box = boxRef.current;
      const selection = document.getSelection();
      let next: SelectedRows | undefined;
      if (box && selection && !selection.isCollapsed) {
        const anchor = slotAt(box, selection.anchorNode);
        const focus = slotAt(box, selection.focusNode);
        if (anchor !== undefined || focus !== undefined) next = [anchor ?? focus ?? 0, focus ?? anchor ?? 0];
      }
      setRows((previous) => (previous?.[0] === next?.[0] && previous?.[1] === next?.[1] ? previous : next));
    };
    document.addEventListener("selectionchange", update);
    return () => document.removeEventListener("selectionchange", update);
  }, [boxRef]);
  return rows;
}
