// The machine area of the provider page: the GPUs now and over the last hour. It samples while it is open
// and the page is shown, and whenever a node runs (the thermal notice watches then, open or not). A machine
// without a GPU says so in the title line alone, so the area takes no more room than closed.
import { ChevronDown, Gpu } from "lucide-react";
import { memo, useCallback, useState } from "react";
import type { GpuReading, ProviderBridge } from "../bridge";
import { useT } from "../i18n/LanguageProvider";
import { GpuCard } from "./GpuCard";
import { GpuHistory } from "./gpuHistory";
import { gpuKey } from "./gpuFigures";
import { readMachineAreaOpen, storeMachineAreaOpen } from "./machineAreaChoice";
import { useDocumentVisible } from "./useDocumentVisible";
import { type GpuSample, useGpuSampling } from "./useGpuSampling";
import { useThermalNotice } from "./useThermalNotice";

const BODY_ID = "machine-area-body";

export interface MachineAreaProps {
  readonly bridge: ProviderBridge;
  /** This window's agent or another node on this machine runs. */
  readonly nodeRunning: boolean;
}

// Memoized: the panel renders again whenever a task starts or settles, which changes nothing here.
export const MachineArea = memo(function MachineArea({ bridge, nodeRunning }: MachineAreaProps) {
  const t = useT();
  const [open, setOpen] = useState(readMachineAreaOpen);
  const visible = useDocumentVisible();
  const [history] = useState(() => new GpuHistory());
  const gpuName = useCallback(
    (gpu: GpuReading) => gpu.name ?? t("machine.unnamedGpu", { index: gpu.index }),
    [t],
  );
  const watchTemperatures = useThermalNotice(bridge, nodeRunning, gpuName);
  const onSample = useCallback(
    (sample: GpuSample) => {
      history.record(sample.snapshot.gpus, sample.at);
      watchTemperatures(sample.snapshot.gpus);
    },
    [history, watchTemperatures],
  );
  const { latest, error } = useGpuSampling(bridge, (open && visible) || nodeRunning, onSample);

  const toggle = () => {
    storeMachineAreaOpen(!open);
    setOpen(!open);
  };
  const gpus = latest?.snapshot.gpus;

  return (
    <section className="panel machine-panel" aria-labelledby="machine-area-title">
      <div className="machine-header">
        <h2 id="machine-area-title">
          <button
            type="button"
            className="machine-toggle"
            aria-expanded={open}
            aria-controls={BODY_ID}
            title={open ? t("machine.collapse") : t("machine.expand")}
            onClick={toggle}
          >
            <Gpu size={18} aria-hidden="true" />
            <span>{t("machine.title")}</span>
            <ChevronDown
              size={16}
              aria-hidden="true"
              className={`machine-toggle-icon${open ? " is-open" : ""}`}
            />
          </button>
        </h2>
        {gpus !== undefined && (
          <span className="machine-summary">
            {gpus.length === 0 ? t("machine.noGpu") : t("machine.gpuCount", { count: gpus.length })}
          </span>
        )}
      </div>
      {open && (
        <div className="machine-body" id={BODY_ID}>
          {error !== "" && (
            <p className="machine-error" role="status">
              {error}
            </p>
          )}
          {gpus === undefined
            ? error === "" && <p className="machine-note">{t("machine.reading")}</p>
            : gpus.length > 0 && (
                <div className="gpu-grid">
                  {gpus.map((gpu) => (
                    <GpuCard
                      key={gpuKey(gpu)}
                      gpu={gpu}
                      name={gpuName(gpu)}
                      history={history.samples(gpuKey(gpu))}
                      now={latest?.at ?? 0}
                    />
                  ))}
                </div>
              )}
        </div>
      )}
    </section>
  );
});
