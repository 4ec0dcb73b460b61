import { DesktopBridge } from "./desktopBridge";
import type { ProviderBridge } from "./types";

export * from "./types";
export * from "./settings";
export { DesktopBridge, PROCESS_EVENT } from "./desktopBridge";
export type { ShellIpc } from "./desktopBridge";

/**
 * Uses the desktop shell's call bridge when the page runs inside the app, the simulation otherwise. The
 * simulation is a chunk of its own, loaded only here: the desktop shell never loads it.
 */
export async function createProviderBridge(scope: Window = window): Promise<ProviderBridge> {
  const ipc = scope.__ORVANE_IPC__;
  if (ipc) return new DesktopBridge(ipc);
  const { BrowserBridge, simulatedAgentBehaviour } = await import("./browserBridge");
  return new BrowserBridge({ agent: simulatedAgentBehaviour(scope.location?.search ?? "") });
}

/** The text of a failed call: backend errors arrive as plain strings, page errors as Error objects. */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (
    typeof error === "object" &&
    error !== null &&
    typeof (error as { message?: unknown }).message === "string"
  ) {
    return (error as { message: string }).message;
  }
  return String(error);
}
