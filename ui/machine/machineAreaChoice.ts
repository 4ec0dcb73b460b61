// Whether the machine area is open, remembered in local storage like the theme and the scale.
export const MACHINE_AREA_STORAGE_KEY = "brellis.ui.machine-area-open.v1";

/** Open unless the user closed it. */
export function readMachineAreaOpen(): boolean {
  try {
    return window.localStorage.getItem(MACHINE_AREA_STORAGE_KEY) !== "false";
  } catch {
    return true;
  }
}

export function storeMachineAreaOpen(open: boolean): void {
  try {
    window.localStorage.setItem(MACHINE_AREA_STORAGE_KEY, String(open));
  } catch {
    // The choice still holds for this page.
  }
}
