import { afterEach } from "vitest";
import { cleanup } from "@testing-library/react";
import { setActiveLanguage } from "../i18n/messages";

// The page's tests read the Chinese interface, as a Chinese desktop shows it; happy-dom prefers English.
export const TEST_PREFERRED_LANGUAGES = ["zh-CN", "zh"];
if (typeof navigator !== "undefined") {
  Object.defineProperty(navigator, "languages", { configurable: true, get: () => TEST_PREFERRED_LANGUAGES });
  Object.defineProperty(navigator, "language", {
    configurable: true,
    get: () => TEST_PREFERRED_LANGUAGES[0],
  });
}
setActiveLanguage("zh-CN");

// happy-dom lays nothing out: the log's box is given a height that shows every line it holds, so the
// list draws them all and the tests read the log from the document as a user reads it on screen.
const TEST_LOG_BOX_HEIGHT_PX = 100_000;
if (typeof HTMLElement !== "undefined") {
  Object.defineProperty(HTMLElement.prototype, "clientHeight", {
    configurable: true,
    get(this: HTMLElement) {
      return this.classList.contains("log-stream") ? TEST_LOG_BOX_HEIGHT_PX : 0;
    },
  });
}

// Tests talk to loopback only: any fetch elsewhere (the deployment origins in the build settings, for
// example) fails at once instead of reaching the network.
const LOOPBACK_HOSTS = new Set(["127.0.0.1", "localhost", "[::1]"]);
for (const scope of [globalThis, typeof window === "undefined" ? undefined : window]) {
  if (!scope || typeof scope.fetch !== "function") continue;
  const realFetch = scope.fetch.bind(scope);
  scope.fetch = (input: RequestInfo | URL, init?: RequestInit) => {
    const url = new URL(input instanceof Request ? input.url : String(input), "http://127.0.0.1/");
    if (!LOOPBACK_HOSTS.has(url.hostname)) {
      return Promise.reject(new TypeError(`test refused a request to ${url.hostname}`));
    }
    return realFetch(input, init);
  };
}

afterEach(() => {
  setActiveLanguage("zh-CN");
  if (typeof window === "undefined") return;
  cleanup();
  window.localStorage.clear();
});
