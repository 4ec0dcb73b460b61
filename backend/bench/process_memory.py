"""Process trees and their summed PSS from /proc, for the window benchmarks."""
import os


def children_by_parent():
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rfind(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(name))
    return children


def descendants(roots, skip=lambda pid: False):
    """The roots and all their descendants, leaving out every process `skip` names and its own tree."""
    children = children_by_parent()
    out, todo = [], list(roots)
    while todo:
        p = todo.pop()
        if skip(p):
            continue
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def pss_kib(pids):
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def private_kib(pids):
    """Memory the processes alone hold (Private_Clean + Private_Dirty): unlike PSS, it does not move when
    other processes on the machine map the same libraries."""
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith(("Private_Clean:", "Private_Dirty:")):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def web_process(driver_pid, app):
    """The app's web content process: the WebKitWebProcess below the app that the driver started, or None."""
    def exe(pid):
        try:
            return os.readlink(f"/proc/{pid}/exe")
        except OSError:
            return ""

    roots = [p for p in children_by_parent().get(driver_pid, []) if exe(p) == app]
    return next((p for p in descendants(roots) if exe(p).endswith("WebKitWebProcess")), None)
