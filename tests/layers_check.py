#!/usr/bin/env python3
"""Fails when a source file includes a header from a layer above its own.

Layers, lowest first: platform, common, text, storage, net, then runner, config and
updater side by side (none of the three includes another), then app. A file under
src/<layer>/ or tests/<layer>/ may include only from its own layer and the ones below;
app/ may include every layer. Usage: layers_check.py <source root>
"""
import os
import re
import sys

RANK = {"platform": 0, "common": 1, "text": 2, "storage": 3, "net": 4,
        "runner": 5, "config": 5, "updater": 5, "app": 6}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([A-Za-z_]+)/')


def layer_of(rel):
    parts = rel.split(os.sep)
    if parts[0] == "app":
        return "app"
    if parts[0] in ("src", "tests") and len(parts) > 2 and parts[1] in RANK:
        return parts[1]
    return None


def allowed(own, used):
    if used == own:
        return True
    return RANK[used] < RANK[own]


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    faults = []
    checked = 0
    for top in ("src", "app", "tests"):
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, root)
                own = layer_of(rel)
                if own is None:
                    continue
                checked += 1
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if m and m.group(1) in RANK and not allowed(own, m.group(1)):
                            faults.append(f"{rel}:{number}: includes \"{m.group(1)}/...\" "
                                          f"from above its own layer \"{own}\"")
    for fault in faults:
        print(fault)
    if faults:
        print(f"layers: {len(faults)} upward include(s) in {checked} files")
        return 1
    print(f"layers: {checked} files, no upward include")
    return 0


if __name__ == "__main__":
    sys.exit(main())
