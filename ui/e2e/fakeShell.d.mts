// Types of the fake shell's exports, for the page's tests that compare it with the protocol's description.
export const PROCESS_EVENT: string;
export const DEFAULT_ANSWERS: Readonly<Record<string, unknown>>;
