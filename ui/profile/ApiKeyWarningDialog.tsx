import { CircleCheck, ShieldAlert } from "lucide-react";
import { createPortal } from "react-dom";

export interface ApiKeyWarningDialogProps {
  message: string;
  onClose: () => void;
}

/**
 * Blocks the page until the user acknowledges that the pasted provider key looks wrong. Drawn into the
 * body: inside the scaled frame a fixed layer would be placed relative to the frame, not the window.
 */
export function ApiKeyWarningDialog({ message, onClose }: ApiKeyWarningDialogProps) {
  return createPortal(
    <div className="version-upgrade-backdrop">
      <div
        className="version-upgrade-dialog provider-api-key-warning-dialog"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="provider-api-key-warning-title"
        aria-describedby="provider-api-key-warning-message"
      >
        <div className="version-upgrade-icon">
          <ShieldAlert size={24} aria-hidden="true" />
        </div>
        <div className="version-upgrade-content">
          <span className="version-upgrade-kicker">密钥需要核对</span>
          <h2 id="provider-api-key-warning-title">供应 Token API 密钥格式不正确</h2>
          <p id="provider-api-key-warning-message">{message}</p>
          <button type="button" className="button-primary" title="关闭提示" onClick={onClose} autoFocus>
            <CircleCheck size={16} aria-hidden="true" />
            我知道了
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
