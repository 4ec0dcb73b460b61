// The model and framework fields of the configuration form. Each edit reports a new profile; the
// runtime model id itself is carried along by the control panel, which owns the catalog.
import { DesktopSelect, type DesktopSelectOption } from "../components/DesktopSelect";
import { type ProviderProfile, profileBaseUrl } from "../profile";
import {
  type CatalogEntry,
  effectiveRuntimeModelId,
  listRuntimeModelOptions,
  modelSelectCodes,
  runtimeModelOptionLabel,
} from "./catalog";
import { InferenceProbeStatus, PROBE_STATUS_ID } from "./InferenceProbeStatus";
import type { ProbeVerdict } from "./useInferenceProbe";
import { FRAMEWORKS, frameworkDefaultUrl, frameworkNotice, normalizeFramework } from "./frameworks";
import { useT } from "../i18n/LanguageProvider";

const FRAMEWORK_OPTIONS: DesktopSelectOption[] = FRAMEWORKS.map((f) => ({ value: f.id, label: f.label }));

export interface ModelFieldsProps {
  readonly profile: ProviderProfile;
  readonly catalog: readonly CatalogEntry[];
  readonly onProfileChange: (profile: ProviderProfile) => void;
  /** The inference server's verdict, shown under the service URL. */
  readonly probe?: ProbeVerdict;
}

/** The framework shown in the form; a stored text outside the five falls back to the default. */
export function formFramework(apiFormat: string | undefined) {
  try {
    return normalizeFramework(apiFormat);
  } catch {
    return normalizeFramework(undefined);
  }
}

export function ModelFields({ profile, catalog, onProfileChange, probe }: ModelFieldsProps) {
  const t = useT();
  const framework = formFramework(profile.apiFormat);
  const modelOptions: DesktopSelectOption[] = modelSelectCodes(profile.modelCode, catalog).map((code) => ({
    value: code,
    label: code,
  }));
  const runtimeOptions = listRuntimeModelOptions(profile.modelCode, catalog, framework);
  const runtimeSelectOptions: DesktopSelectOption[] =
    runtimeOptions.length === 0
      ? [{ value: "", label: t("models.noRuntimeModel") }]
      : runtimeOptions.map((o) => ({ value: o.modelId, label: runtimeModelOptionLabel(o) }));
  const runtimeValue = effectiveRuntimeModelId(profile.modelCode, catalog, framework, profile.runtimeModelId);
  const baseUrl = profileBaseUrl(profile);

  return (
    <>
      <div className="field">
        <label className="field-label" htmlFor="provider-model-code">
          {t("models.model")}
        </label>
        <DesktopSelect
          id="provider-model-code"
          ariaLabel={t("models.model")}
          options={modelOptions}
          value={profile.modelCode.trim()}
          onChange={(e) => onProfileChange({ ...profile, modelCode: e.target.value })}
        />
      </div>
      <div className="field">
        <label className="field-label" htmlFor="provider-api-format">
          {t("models.framework")}
        </label>
        <DesktopSelect
          id="provider-api-format"
          ariaLabel={t("models.framework")}
          options={FRAMEWORK_OPTIONS}
          value={framework}
          onChange={(e) => {
            const id = normalizeFramework(e.target.value);
            // Only a real change of framework brings its default URL; choosing the same one keeps the URL.
            if (id === framework) return;
            onProfileChange({ ...profile, apiFormat: id, baseUrl: frameworkDefaultUrl(id) });
          }}
        />
      </div>
      <div className="field">
        <label className="field-label" htmlFor="provider-framework-base-url">
          {t("models.serviceUrl")}
        </label>
        <input
          id="provider-framework-base-url"
          className="text-input"
          type="text"
          value={baseUrl}
          placeholder={frameworkDefaultUrl(framework)}
          aria-describedby={probe !== undefined && probe.kind !== "none" ? PROBE_STATUS_ID : undefined}
          onChange={(e) => onProfileChange({ ...profile, baseUrl: e.target.value })}
        />
        {probe !== undefined && <InferenceProbeStatus verdict={probe} />}
      </div>
      <div className="field">
        <label className="field-label" htmlFor="provider-runtime-model-id">
          {t("models.runtimeModel")}
        </label>
        <DesktopSelect
          id="provider-runtime-model-id"
          ariaLabel={t("models.runtimeModel")}
          options={runtimeSelectOptions}
          value={runtimeValue}
          onChange={(e) => onProfileChange({ ...profile, runtimeModelId: e.target.value })}
        />
      </div>
    </>
  );
}

export function FrameworkNotice({ framework }: { readonly framework: string | undefined }) {
  const t = useT();
  const notice = frameworkNotice(formFramework(framework));
  if (notice === undefined) return null;
  return (
    <p className="runtime-framework-notice" role="status">
      {t(notice)}
    </p>
  );
}
