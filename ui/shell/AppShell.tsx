export function AppShell() {
  return <div className="app-shell" />;
}
