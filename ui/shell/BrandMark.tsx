import { useId } from "react";
import { useT } from "../i18n/LanguageProvider";

/** The Quenra mark: a dark rounded tile with a violet frame, a water drop and two ripples beneath it. */
export function BrandMark({ size = 42 }: { size?: number }) {
  const t = useT();
  const uid = useId().replace(/:/g, "");
  const frame = `brand-frame-${uid}`;
  const drop = `brand-drop-${uid}`;
  return (
    <svg
      className="brand-symbol"
      width={size}
      height={size}
      viewBox="0 0 72 72"
      role="img"
      aria-label={t("brand.logo")}
    >
      <defs>
        <linearGradient id={frame} x1="0" y1="0" x2="72" y2="72" gradientUnits="userSpaceOnUse">
          <stop offset="0" stopColor="#c4b5fd" />
          <stop offset="0.55" stopColor="#8b5cf6" />
          <stop offset="1" stopColor="#5b21b6" />
        </linearGradient>
        <linearGradient id={drop} x1="36" y1="12" x2="36" y2="50" gradientUnits="userSpaceOnUse">
          <stop offset="0" stopColor="#d8b4fe" />
          <stop offset="0.5" stopColor="#a855f7" />
          <stop offset="1" stopColor="#6d28d9" />
        </linearGradient>
      </defs>
      <rect
        x="1.5"
        y="1.5"
        width="69"
        height="69"
        rx="20"
        fill="#0b0916"
        stroke={`url(#${frame})`}
        strokeWidth="1.6"
      />
      <path
        d="M36 12.5C36 12.5 23.5 26.6 23.5 36.2C23.5 43.3 29.1 48.6 36 48.6C42.9 48.6 48.5 43.3 48.5 36.2C48.5 26.6 36 12.5 36 12.5Z"
        fill={`url(#${drop})`}
      />
      <path
        d="M30.2 36.8C30.2 32.9 32.4 29.4 34.6 26.6"
        fill="none"
        stroke="#f5f3ff"
        strokeOpacity="0.78"
        strokeWidth="2.2"
        strokeLinecap="round"
      />
      <path
        d="M21 55.5C26.5 52.6 31 52.6 36 55.5C41 58.4 45.5 58.4 51 55.5"
        fill="none"
        stroke="#a78bfa"
        strokeWidth="2.4"
        strokeLinecap="round"
      />
      <path
        d="M25.5 61.6C29.3 59.8 32.6 59.8 36 61.6C39.4 63.4 42.7 63.4 46.5 61.6"
        fill="none"
        stroke="#7c3aed"
        strokeOpacity="0.8"
        strokeWidth="2"
        strokeLinecap="round"
      />
    </svg>
  );
}

export function BrandLockup({
  compact = false,
  iconOnly = false,
}: {
  compact?: boolean;
  iconOnly?: boolean;
}) {
  const t = useT();
  return (
    <div className={`brand-lockup${compact ? " is-compact" : ""}`}>
      <BrandMark />
      {!iconOnly && (
        <div className="brand-text">
          <strong>{t("brand.name")}</strong>
          <span>{t("brand.desktop")}</span>
        </div>
      )}
    </div>
  );
}
