// The statistics view's range: a segmented control that is a radio group for assistive technology and the
// keyboard. Tab reaches the chosen range; the arrow keys, Home and End choose another.
import { useRef, type KeyboardEvent } from "react";
import type { NodeStatisticsRange } from "../bridge";
import { useT } from "../i18n/LanguageProvider";
import type { MessageKey } from "../i18n/messages";

export const RANGES: readonly { value: NodeStatisticsRange; label: MessageKey }[] = [
  { value: "24h", label: "statistics.range.24h" },
  { value: "7d", label: "statistics.range.7d" },
  { value: "30d", label: "statistics.range.30d" },
  { value: "90d", label: "statistics.range.90d" },
];

export interface RangeSelectorProps {
  readonly value: NodeStatisticsRange;
  readonly onChange: (range: NodeStatisticsRange) => void;
}

export function RangeSelector({ value, onChange }: RangeSelectorProps) {
  const t = useT();
  const buttons = useRef<(HTMLButtonElement | null)[]>([]);
  const current = RANGES.findIndex((r) => r.value === value);

  const choose = (index: number) => {
    const range = RANGES[index];
    if (range === undefined) return;
    onChange(range.value);
    buttons.current[index]?.focus();
  };

  const onKeyDown = (event: KeyboardEvent) => {
    const last = RANGES.length - 1;
    const moves: Record<string, number> = {
      ArrowRight: current === last ? 0 : current + 1,
      ArrowDown: current === last ? 0 : current + 1,
      ArrowLeft: current === 0 ? last : current - 1,
      ArrowUp: current === 0 ? last : current - 1,
      Home: 0,
      End: last,
    };
    const next = moves[event.key];
    if (next === undefined) return;
    event.preventDefault();
    choose(next);
  };

  return (
    <div
      className="range-selector"
      role="radiogroup"
      aria-label={t("statistics.rangeLabel")}
      onKeyDown={onKeyDown}
    >
      {RANGES.map((range, index) => (
        <button
          key={range.value}
          ref={(element) => {
            buttons.current[index] = element;
          }}
          type="button"
          role="radio"
          aria-checked={range.value === value}
          tabIndex={range.value === value ? 0 : -1}
          className={range.value === value ? "range-option is-active" : "range-option"}
          onClick={() => choose(index)}
        >
          {t(range.label)}
        </button>
      ))}
    </div>
  );
}
