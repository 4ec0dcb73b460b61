// Keeps the panel's view of the agent fed: process events from the subscription, a snapshot poll
// every 2000 ms and on focus and visibility changes, and reports of whether the log is on screen
// (the backend holds lines back while it is not).
import { useEffect } from "react";
import { flushSync } from "react-dom";
import type { ProviderBridge, ProviderProcessEvent } from "../bridge";
import { type ReceivedEvent, receiveEvent } from "../panel/panelState";
import type { ProcessMarks } from "./processMarks";
import type { PanelDispatch } from "../panel/panelStore";

export const POLL_INTERVAL_MS = 2000;
/** Shortest time between two renders of queued process events. */
const MIN_RENDER_INTERVAL_MS = 50;

export interface ProcessFeedOptions {
  readonly bridge: ProviderBridge;
  readonly marks: ProcessMarks;
  readonly queueEvent: (event: ReceivedEvent) => void;
  readonly flushEvents: () => void;
  readonly dispatch: PanelDispatch;
}

const ignore = () => {};

export function useProcessFeed({ bridge, marks, queueEvent, flushEvents, dispatch }: ProcessFeedOptions) {
  useEffect(() => {
    let alive = true;
    let unsubscribe: (() => void) | undefined;

    // Queued events are drawn just before an animation frame, or in a task of their own while the
    // page is hidden (hidden documents get no frames).
    let frameRequested = false;
    let timerRequested = false;
    let lastFrameFlush = 0;
    const onFrame = () => {
      frameRequested = false;
      lastFrameFlush = performance.now();
      // Render right here, before the frame's own layout, so the frame lays out once.
      if (alive) flushSync(flushEvents);
    };
    const onTimer = () => {
      timerRequested = false;
      if (alive) flushEvents();
    };
    const onEvent = (event: ProviderProcessEvent) => {
      marks.noteChange();
      queueEvent(receiveEvent(event));
      if (document.hidden || typeof requestAnimationFrame !== "function") {
        if (!timerRequested) {
          timerRequested = true;
          setTimeout(onTimer, 0);
        }
      } else if (!frameRequested) {
        frameRequested = true;
        // Each render has a fixed cost (the whole list is compared, the page laid out), so a
        // steady stream is drawn a few times a second rather than on every frame.
        const wait = lastFrameFlush + MIN_RENDER_INTERVAL_MS - performance.now();
        if (wait <= 0) requestAnimationFrame(onFrame);
        else setTimeout(() => requestAnimationFrame(onFrame), wait);
      }
    };

    let polling = false;
    const poll = async () => {
      if (!alive || polling || marks.startInFlight || document.hidden) return;
      polling = true;
      const seq = marks.eventSeq;
      try {
        const snapshot = await bridge.getProviderProcessSnapshot();
        // An event, start or stop in between makes the answer stale.
        if (alive && seq === marks.eventSeq) dispatch({ type: "snapshot", snapshot });
      } catch {
        // The next poll retries.
      } finally {
        polling = false;
      }
    };

    const report = (visible: boolean) => {
      if (alive) bridge.setProviderLogStreamVisible(visible).catch(ignore);
    };
    const reportDocument = () => report(!document.hidden);
    let blurTimer: ReturnType<typeof setTimeout> | undefined;

    const onVisibility = () => {
      // A frame requested before the page was hidden waits until it shows again.
      if (document.hidden) flushEvents();
      reportDocument();
      void poll();
    };
    const onFocus = () => {
      reportDocument();
      void poll();
    };
    // The document's hidden state settles after the blur, so look at it a moment later.
    const onBlur = () => {
      clearTimeout(blurTimer);
      blurTimer = setTimeout(reportDocument, 0);
    };
    const onPageShow = () => reportDocument();
    const onPageHide = () => report(false);

    bridge.subscribeProviderEvents(onEvent).then((unsub) => {
      if (!alive) {
        unsub();
        return;
      }
      unsubscribe = unsub;
      void poll();
    }, ignore);
    reportDocument();
    document.addEventListener("visibilitychange", onVisibility);
    window.addEventListener("focus", onFocus);
    window.addEventListener("blur", onBlur);
    window.addEventListener("pageshow", onPageShow);
    window.addEventListener("pagehide", onPageHide);
    const pollTimer = setInterval(() => void poll(), POLL_INTERVAL_MS);

    return () => {
      alive = false;
      clearInterval(pollTimer);
      clearTimeout(blurTimer);
      document.removeEventListener("visibilitychange", onVisibility);
      window.removeEventListener("focus", onFocus);
      window.removeEventListener("blur", onBlur);
      window.removeEventListener("pageshow", onPageShow);
      window.removeEventListener("pagehide", onPageHide);
      unsubscribe?.();
      bridge.setProviderLogStreamVisible(false).catch(ignore);
    };
  }, [bridge, marks, queueEvent, flushEvents, dispatch]);
}
