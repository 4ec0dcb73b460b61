import { Check, MonitorCog, MoonStar, Sun, type LucideIcon } from "lucide-react";
import { type KeyboardEvent as ReactKeyboardEvent, useEffect, useRef, useState } from "react";
import { useT } from "../i18n/LanguageProvider";
import type { MessageKey, Translate } from "../i18n/messages";
import { useTheme } from "./ThemeProvider";
import type { ThemeMode } from "./theme";

const MODES: readonly { mode: ThemeMode; label: MessageKey; short: MessageKey; Icon: LucideIcon }[] = [
  { mode: "system", label: "theme.system", short: "theme.systemShort", Icon: MonitorCog },
  { mode: "light", label: "theme.light", short: "theme.light", Icon: Sun },
  { mode: "dark", label: "theme.dark", short: "theme.dark", Icon: MoonStar },
];

export function themeTriggerTitle(mode: ThemeMode, resolved: "light" | "dark", t: Translate): string {
  if (mode === "system") return t("theme.systemNow", { theme: resolved });
  return t(MODES.find((m) => m.mode === mode)!.label);
}

export function ThemeDropdown() {
  const t = useT();
  const { themeMode, resolvedTheme, setThemeMode } = useTheme();
  const [open, setOpen] = useState(false);
  const rootRef = useRef<HTMLDivElement>(null);
  const triggerRef = useRef<HTMLButtonElement>(null);
  const itemRefs = useRef<(HTMLButtonElement | null)[]>([]);

  // Outside presses and Escape close the menu; the dropdown listens for its whole life. Escape gives the
  // focus back to the trigger when it was in the menu.
  useEffect(() => {
    const onPointerDown = (event: Event) => {
      if (!rootRef.current?.contains(event.target as Node)) setOpen(false);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      if (
        rootRef.current?.contains(document.activeElement) &&
        document.activeElement !== triggerRef.current
      ) {
        triggerRef.current?.focus();
      }
      setOpen(false);
    };
    document.addEventListener("pointerdown", onPointerDown, true);
    document.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("pointerdown", onPointerDown, true);
      document.removeEventListener("keydown", onKeyDown);
    };
  }, []);

  // On opening, the chosen item takes the focus, so the arrow keys work at once.
  useEffect(() => {
    if (open) itemRefs.current[MODES.findIndex((m) => m.mode === themeMode)]?.focus();
  }, [open, themeMode]);

  const onMenuKeyDown = (event: ReactKeyboardEvent<HTMLDivElement>) => {
    const at = itemRefs.current.indexOf(document.activeElement as HTMLButtonElement);
    const last = MODES.length - 1;
    const moves: Record<string, number> = {
      ArrowDown: at >= last ? 0 : at + 1,
      ArrowUp: at <= 0 ? last : at - 1,
      Home: 0,
      End: last,
    };
    if (event.key in moves) {
      event.preventDefault();
      itemRefs.current[moves[event.key] as number]?.focus();
    } else if (event.key === "Tab") {
      setOpen(false);
    }
  };

  const TriggerIcon = resolvedTheme === "dark" ? MoonStar : Sun;
  return (
    <div className={`theme-dropdown${open ? " is-open" : ""}`} ref={rootRef}>
      <button
        type="button"
        ref={triggerRef}
        className="theme-trigger"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-label={t("theme.switch")}
        title={themeTriggerTitle(themeMode, resolvedTheme, t)}
        onClick={() => setOpen((value) => !value)}
        onKeyDown={(event) => {
          if (event.key === "ArrowDown" && !open) {
            event.preventDefault();
            setOpen(true);
          }
        }}
      >
        <TriggerIcon size={17} aria-hidden="true" />
      </button>
      {open && (
        <div className="theme-menu" role="menu" aria-label={t("theme.menu")} onKeyDown={onMenuKeyDown}>
          {MODES.map(({ mode, short, Icon }, index) => {
            const active = mode === themeMode;
            return (
              <button
                type="button"
                key={mode}
                ref={(element) => {
                  itemRefs.current[index] = element;
                }}
                role="menuitemradio"
                aria-checked={active}
                tabIndex={active ? 0 : -1}
                className={`theme-menu-item${active ? " is-active" : ""}`}
                onClick={() => {
                  setThemeMode(mode);
                  setOpen(false);
                  triggerRef.current?.focus();
                }}
              >
                <span className="theme-menu-item-label">
                  <Icon size={15} aria-hidden="true" />
                  {t(short)}
                </span>
                <span className={`theme-check${active ? " is-visible" : ""}`} aria-hidden="true">
                  <Check size={14} />
                </span>
              </button>
            );
          })}
        </div>
      )}
    </div>
  );
}
