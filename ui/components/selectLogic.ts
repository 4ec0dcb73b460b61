// Keyboard movement over a list whose disabled entries are skipped, wrapping at both ends.

import { t } from "../i18n/messages";

export interface SelectableOption {
  value: string;
  label: string;
  disabled: boolean;
}

/** The next enabled index after `from` (from -1 starts at the first entry); null after a full turn. */
export function nextEnabledIndex(options: readonly SelectableOption[], from: number): number | null {
  const n = options.length;
  for (let step = 1; step <= n; step += 1) {
    const index = (((from + step) % n) + n) % n;
    if (!options[index].disabled) return index;
  }
  return null;
}

/** The previous enabled index before `from`, wrapping past the first entry; null after a full turn. */
export function previousEnabledIndex(options: readonly SelectableOption[], from: number): number | null {
  const n = options.length;
  for (let step = 1; step <= n; step += 1) {
    const index = (((from - step) % n) + n) % n;
    if (!options[index].disabled) return index;
  }
  return null;
}

export function firstEnabledIndex(options: readonly SelectableOption[]): number | null {
  const index = options.findIndex((o) => !o.disabled);
  return index < 0 ? null : index;
}

export function lastEnabledIndex(options: readonly SelectableOption[]): number | null {
  for (let i = options.length - 1; i >= 0; i -= 1) if (!options[i].disabled) return i;
  return null;
}

/** The stored active index if it names an enabled option, else the selected one if enabled, else the first. */
export function effectiveActiveIndex(
  options: readonly SelectableOption[],
  stored: number | null,
  selectedValue: string,
): number | null {
  if (stored !== null && options[stored] && !options[stored].disabled) return stored;
  const selected = options.findIndex((o) => o.value === selectedValue);
  if (selected >= 0 && !options[selected].disabled) return selected;
  return firstEnabledIndex(options);
}

export function shownLabel(options: readonly SelectableOption[], selectedValue: string): string {
  const selected = options.find((o) => o.value === selectedValue);
  if (selected) return selected.label;
  return options.find((o) => !o.disabled)?.label ?? t("select.placeholder");
}
