import { Construction, Network, Server, ZoomIn, type LucideIcon } from "lucide-react";
import { useLayoutEffect, useState } from "react";
import { VERSION_TEXT, type ProviderBridge } from "../bridge";
import { useProfileHolder } from "../profile/useProfileHolder";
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

export type PageId = "provider" | "consumer";

const NAV_ITEMS: readonly { page: PageId; label: string; Icon: LucideIcon }[] = [
  { page: "provider", label: "供应 Token", Icon: Server },
  { page: "consumer", label: "P2P 获取", Icon: Network },
];

export interface AppShellProps {
  /** The backend: the desktop shell's, or the simulation in an ordinary browser. */
  bridge: ProviderBridge;
}

export function AppShell({ bridge }: AppShellProps) {
  const holder = useProfileHolder(bridge);
  const [page, setPage] = useState<PageId>("provider");
  const [scale, setScale] = useState(readStoredScalePercent);

  // Before the browser paints, so a stored scale never shows a first frame at 100 %.
  useLayoutEffect(() => applyScalePercent(scale), [scale]);

  return (
    <div className="app-shell">
      <aside className="sidebar">
        <div className="sidebar-top">
          <BrandLockup compact />
          <ThemeDropdown />
        </div>
        <nav className="sidebar-nav" aria-label="Token 功能导航">
          {NAV_ITEMS.map(({ page: target, label, Icon }) => (
            <button
              type="button"
              key={target}
              className={`nav-button${page === target ? " active" : ""}`}
              aria-current={page === target ? "page" : undefined}
              onClick={() => setPage(target)}
            >
              <Icon size={18} aria-hidden="true" />
              <span>{label}</span>
            </button>
          ))}
        </nav>
        <div className="sidebar-footer" role="group" aria-label={`本地控制台，当前版本 ${VERSION_TEXT}`}>
          <div className="ui-scale-control">
            <div className="ui-scale-header">
              <label className="ui-scale-label" htmlFor="ui-scale-slider">
                <ZoomIn size={14} aria-hidden="true" />
                UI 缩放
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
              aria-label="UI 缩放比例"
              onChange={(event) => setScale(snapScalePercent(Number(event.target.value)))}
            />
          </div>
          <div className="sidebar-footer-meta">
            <span className="sidebar-footer-status">
              <span className="status-dot" aria-hidden="true" />
              本地控制台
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
        <div className="app-page" hidden={page !== "consumer"}>
          <ConsumerPlaceholder />
        </div>
      </main>
    </div>
  );
}

function ConsumerPlaceholder() {
  return (
    <section className="placeholder-panel">
      <div className="placeholder-icon">
        <Construction size={28} aria-hidden="true" />
      </div>
      <h2>获取 Token</h2>
      <p>当前版本暂未开放 P2P 获取 Token 功能。</p>
    </section>
  );
}
