import type { Plugin } from "vite";

export function pseudoText(text: string): string;
export function compiledCatalogs(options?: { pseudo?: boolean }): Plugin;
