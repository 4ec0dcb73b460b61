import { describe, expect, it } from "vitest";
import { setActiveLanguage } from "../i18n/messages";
import {
  contextCapacityMessage,
  type LineState,
  applyLineEffect,
  extractJsonCount,
  extractRequiredVersion,
  interpretLogLine,
} from "./interpret";

interface Case {
  line: string;
  before?: { ready?: boolean; tasks?: number };
  ready: boolean;
  tasks: number;
  banner?: string;
  upgrade?: string;
}

const OLD = "当前版本过低，请升级后再连接。";

// Each row: a log line, the ready flag and task count before (default not ready, 2 tasks), and the effect.
const cases: Case[] = [
  // rule 1
  {
    line: "error CONTEXT_CAPACITY_UNVERIFIED model=x",
    before: { ready: true },
    ready: false,
    tasks: 2,
    banner: contextCapacityMessage(),
  },
  { line: "context_capacity_unverified", before: { ready: true }, ready: true, tasks: 2 },
  { line: "XCONTEXT_CAPACITY_UNVERIFIED", before: { ready: true }, ready: true, tasks: 2 },
  {
    line: "CONTEXT_CAPACITY_UNVERIFIED PROVIDER_VERSION_TOO_OLD upgrade to 9.9.9",
    ready: false,
    tasks: 2,
    banner: contextCapacityMessage(),
  },
  // rule 2
  {
    line: "PROVIDER_VERSION_TOO_OLD: please upgrade to v1.4.0",
    before: { ready: true },
    ready: false,
    tasks: 0,
    upgrade: "当前版本过低，请升级到 1.4.0 以上再连接。",
  },
  {
    line: 'PROVIDER_VERSION_TOO_OLD {"min_provider_version":"v2.0.1"}',
    ready: false,
    tasks: 0,
    upgrade: "当前版本过低，请升级到 2.0.1 以上再连接。",
  },
  {
    line: "PROVIDER_VERSION_TOO_OLD minimum provider version is 0.7.0",
    ready: false,
    tasks: 0,
    upgrade: "当前版本过低，请升级到 0.7.0 以上再连接。",
  },
  { line: "PROVIDER_VERSION_TOO_OLD task.accepted agent.start.ready", ready: false, tasks: 0, upgrade: OLD },
  { line: "provider_version_too_old", ready: false, tasks: 2 },
  // rule 3
  { line: "agent.stop.start", before: { ready: true }, ready: false, tasks: 0 },
  { line: "AGENT.STOP.COMPLETED", before: { ready: true }, ready: false, tasks: 0 },
  { line: "agent.capability_check.failed", ready: false, tasks: 0 },
  { line: "relay.disconnect code=1006", ready: false, tasks: 0 },
  { line: "RELAY_CONNECTION_LOST", ready: false, tasks: 0 },
  { line: 'relay.connection.state {"from":"ready","to":"reconnecting"}', ready: false, tasks: 0 },
  { line: "relay.reconnect.scheduled in 5s", ready: false, tasks: 0 },
  { line: "relay.keepalive.timeout", ready: false, tasks: 0 },
  { line: "relay.socket.closed", ready: false, tasks: 0 },
  { line: "relay.connect.failed", ready: false, tasks: 0 },
  { line: "Relay WebSocket error: reset", ready: false, tasks: 0 },
  { line: "relay disconnected", ready: false, tasks: 0 },
  { line: "agent_disconnected", ready: false, tasks: 0 },
  { line: '{"STATUS": "OFFLINE"}', before: { ready: true }, ready: false, tasks: 0 },
  { line: "status: offline", ready: false, tasks: 0 },
  { line: "status: offlineish", before: { ready: true }, ready: true, tasks: 2 },
  {
    line: 'agent.lifecycle.transition {"from":"ready","to":"degraded"}',
    before: { ready: true },
    ready: false,
    tasks: 0,
  },
  { line: "agent.lifecycle.transition 'to': 'stopping'", before: { ready: true }, ready: false, tasks: 0 },
  { line: "agent.lifecycle.transition to: 'stopping'", before: { ready: true }, ready: true, tasks: 2 },
  { line: "agent.start.ready relay.disconnect", before: { ready: false }, ready: false, tasks: 0 },
  { line: 'agent.lifecycle.transition {"to":"ready"} relay.socket.closed', ready: false, tasks: 0 },
  // rule 4: ready
  { line: "agent status: READY", ready: true, tasks: 2 },
  { line: "agent.start.ready", ready: true, tasks: 2 },
  { line: 'agent.lifecycle.transition {"from":"registering","to":"ready"}', ready: true, tasks: 2 },
  { line: 'agent.lifecycle.transition {"to":"reporting"}', ready: false, tasks: 2 },
  { line: '{"to":"ready"}', ready: false, tasks: 2 },
  // rule 4: tasks
  { line: 'task.accepted {"activeCount":3}', before: { tasks: 0 }, ready: false, tasks: 3 },
  { line: 'task.accepted {"activeCount":0}', before: { tasks: 0 }, ready: false, tasks: 1 },
  { line: "task.accepted", before: { tasks: 2 }, ready: false, tasks: 3 },
  { line: "task.accepted {broken json}", before: { tasks: 2 }, ready: false, tasks: 3 },
  { line: 'task.accepted {"activeCount":"4"}', before: { tasks: 2 }, ready: false, tasks: 3 },
  { line: "[lease:abc-1] request started", before: { tasks: 0 }, ready: false, tasks: 1 },
  { line: 'task.settled {"remainingActive":0}', before: { tasks: 3 }, ready: false, tasks: 0 },
  { line: "task.settled", before: { tasks: 2 }, ready: false, tasks: 1 },
  { line: "task.settled", before: { tasks: 0 }, ready: false, tasks: 0 },
  { line: "[lease:abc-1] state -> idle (request settled: ok)", before: { tasks: 1 }, ready: false, tasks: 0 },
  { line: 'agent.start.ready task.accepted {"activeCount":5}', before: { tasks: 0 }, ready: true, tasks: 5 },
  {
    line: 'task.accepted task.settled {"activeCount":2,"remainingActive":0}',
    before: { tasks: 0 },
    ready: false,
    tasks: 2,
  },
  { line: "[lease:a] request started after task.settled", before: { tasks: 2 }, ready: false, tasks: 3 },
  {
    line: "[LEASE:a] state -> idle (request settled: ok) task.accepted",
    before: { tasks: 2 },
    ready: false,
    tasks: 3,
  },
  { line: "just a line", ready: false, tasks: 2 },
];

describe("log line interpretation", () => {
  it.each(cases)("$line", ({ line, before, ready, tasks, banner, upgrade }) => {
    const state: LineState = { ready: before?.ready ?? false, activeTasks: before?.tasks ?? 2 };
    const effect = interpretLogLine(line);
    expect(applyLineEffect(state, effect)).toEqual({ ready, activeTasks: tasks });
    expect(effect.kind === "contextCapacity" ? effect.message : undefined).toBe(banner);
    expect(effect.kind === "versionTooOld" ? effect.message : undefined).toBe(upgrade);
  });
});

describe("extractJsonCount", () => {
  it.each([
    ['x {"activeCount": 3} y', "activeCount", 3],
    ['x {"a":{"b":1},"activeCount":2.5}', "activeCount", 2.5],
    ["} before {", "activeCount", undefined],
    ["no braces", "activeCount", undefined],
    ['{"activeCount": null}', "activeCount", undefined],
    ['{"activeCount": 1} trailing {"x":2}', "activeCount", undefined],
    ["[1,2]", "activeCount", undefined],
    ['{"remainingActive":-1}', "remainingActive", -1],
  ])("%j", (line, member, expected) => {
    expect(extractJsonCount(line, member)).toBe(expected);
  });
});

describe("extractRequiredVersion", () => {
  it.each([
    ["please Upgrade To  V1.2.3 now", "1.2.3"],
    ["min_provider_version = '0.9.10'", "0.9.10"],
    ['"min_provider_version": "v3.0.0" upgrade to 4.0.0', "4.0.0"],
    ["Minimum provider version 2.2.2", "2.2.2"],
    ["upgrade to 1.2", undefined],
  ])("%j", (line, expected) => {
    expect(extractRequiredVersion(line)).toBe(expected);
  });
});

describe("the page's language", () => {
  // The agent's output is its own and stays as it is; only what the page says about it changes.
  it("reads the agent's lines the same way, and tells about them in the language shown", () => {
    const lines = cases.map((c) => c.line);
    const inChinese = lines.map(interpretLogLine);
    setActiveLanguage("en");
    const inEnglish = lines.map(interpretLogLine);
    expect(inEnglish.map((effect) => effect.kind)).toEqual(inChinese.map((effect) => effect.kind));
    expect(inEnglish.map((effect) => applyLineEffect({ ready: false, activeTasks: 2 }, effect))).toEqual(
      inChinese.map((effect) => applyLineEffect({ ready: false, activeTasks: 2 }, effect)),
    );
    expect(interpretLogLine("error CONTEXT_CAPACITY_UNVERIFIED model=x")).toMatchObject({
      kind: "contextCapacity",
      message: expect.stringMatching(/^Couldn’t confirm the model’s context size/),
    });
    expect(interpretLogLine("PROVIDER_VERSION_TOO_OLD upgrade to 9.9.9")).toEqual({
      kind: "versionTooOld",
      message: "This version is too old. Update to 9.9.9 or later to connect.",
      requiredVersion: "9.9.9",
    });
  });
});
