import { Backdrop } from "./Backdrop";
import { ChartColumn, Construction, Network, Server, ZoomIn, type LucideIcon } from "lucide-react";
import { Suspense, lazy, useLayoutEffect, useState } from "react";
import { VERSION_TEXT, type NodeProfileRecord, type ProviderBridge } from "../bridge";
import { LanguageProvider, useT } from "../i18n/LanguageProvider";
import type { MessageKey } from "../i18n/messages";
import { languageChoiceOf } from "../profile";
import { type ProfileHolder, useProfileHolder } from "../profile/useProfileHolder";
import { ControlPanel } from "../panel/ControlPanel";
import { BrandLockup } from "./BrandMark";
import { ThemeDropdown } from "./ThemeDropdown";
import {
  SCALE_MAX,
  SCALE_MIN,
  SCALE_STEP,
  applyScalePercent,
  readStoredScalePercent,
  snapScalePercent,
} from "./scale";

export type PageId = "provider" | "statistics" | "consumer";

const NAV_ITEMS: readonly { page: PageId; label: MessageKey; Icon: LucideIcon }[] = [
  { page: "provider", label: "nav.provider", Icon: Server },
  { page: "statistics", label: "nav.statistics", Icon: ChartColumn },
  { page: "consumer", label: "nav.consumer", Icon: Network },
];

// The statistics and their chart library are a chunk of their own, loaded when the view first opens.
const StatisticsView = lazy(() =>
  import("../statistics/StatisticsView").then((module) => ({ default: module.StatisticsView })),
);

export interface AppShellProps {
  /** The backend: the desktop shell's, or the simulation in an ordinary browser. */
  bridge: ProviderBridge;
  /** The node's profile, for a window that has none stored (`nodeProfileToTake`). */
  nodeProfile?: NodeProfileRecord | null;
}

export function AppShell({ bridge, nodeProfile }: AppShellProps) {
  const holder = useProfileHolder(bridge, nodeProfile);
  return (
    <LanguageProvider choice={languageChoiceOf(holder.profile)} bridge={bridge}>
      <AppFrame bridge={bridge} holder={holder} />
    </LanguageProvider>
  );
}

function AppFrame({ bridge, holder }: { bridge: ProviderBridge; holder: ProfileHolder }) {
  const t = useT();
  const [page, setPage] = useState<PageId>("provider");
  const [scale, setScale] = useState(readStoredScalePercent);

  // Before the browser paints, so a stored scale never shows a first frame at 100 %.
  useLayoutEffect(() => applyScalePercent(scale), [scale]);

  return (
    <>
      <Backdrop />
      <div className="app-shell">
        <aside className="sidebar">
          <div className="sidebar-top">
            <BrandLockup compact />
            <ThemeDropdown />
          </div>
          <nav className="sidebar-nav" aria-label={t("nav.label")}>
            {NAV_ITEMS.map(({ page: target, label, Icon }) => (
              <button
                type="button"
                key={target}
                className={`nav-button${page === target ? " active" : ""}`}
                aria-current={page === target ? "page" : undefined}
                onClick={() => setPage(target)}
              >
                <Icon size={18} aria-hidden="true" />
                <span>{t(label)}</span>
              </button>
            ))}
          </nav>
          <div
            className="sidebar-footer"
            role="group"
            aria-label={t("footer.label", { version: VERSION_TEXT })}
          >
            <div className="ui-scale-control">
              <div className="ui-scale-header">
                <label className="ui-scale-label" htmlFor="ui-scale-slider">
                  <ZoomIn size={14} aria-hidden="true" />
                  {t("footer.scale")}
                </label>
                <output htmlFor="ui-scale-slider">{scale}%</output>
              </div>
              <input
                id="ui-scale-slider"
                type="range"
                min={SCALE_MIN}
                max={SCALE_MAX}
                step={SCALE_STEP}
                value={scale}
                aria-label={t("footer.scaleSlider")}
                onChange={(event) => setScale(snapScalePercent(Number(event.target.value)))}
              />
            </div>
            <div className="sidebar-footer-meta">
              <span className="sidebar-footer-status">
                <span className="status-dot" aria-hidden="true" />
                {t("footer.console")}
              </span>
              <span className="app-version">{VERSION_TEXT}</span>
            </div>
          </div>
        </aside>
        <main className="app-main">
          <div className="app-page" hidden={page !== "provider"}>
            <ControlPanel
              bridge={bridge}
              profile={holder.profile}
              onProfileChange={holder.setProfile}
              storageError={holder.credentialError}
              launch={holder.launch}
            />
          </div>
          {page === "statistics" && (
            <div className="app-page">
              <Suspense fallback={null}>
                <StatisticsView bridge={bridge} />
              </Suspense>
            </div>
          )}
          <div className="app-page" hidden={page !== "consumer"}>
            <ConsumerPlaceholder />
          </div>
        </main>
      </div>
    </>
  );
}

function ConsumerPlaceholder() {
  const t = useT();
  return (
    <section className="placeholder-panel">
      <div className="placeholder-icon">
        <Construction size={28} aria-hidden="true" />
      </div>
      <h2>{t("consumer.title")}</h2>
      <p>{t("consumer.unavailable")}</p>
    </section>
  );
}
