"""Fails when an include under src/ runs against the layers: every folder
may include only the folders below it, the engine's layers are named by
folder ("wire/Transport.h"), and nothing above src/engine/ sees more of the
engine than its top folder (the interface, its factory, the shared pieces).
Also fails when a file of src/engine/ or src/app/ declares a namespace that
is not its folder's (src/engine/page/: engine::page, or one inside it)."""
import os
import re
import sys

SRC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src")

BASE = {"vcl", "platform"}
ENGINE_LAYERS = ["engine", "engine/wire", "engine/cdp", "engine/browser", "engine/page"]
# What each folder may include besides itself.
ALLOWED = {
    "vcl": set(),
    "platform": set(),
    "text": BASE,
    "keys": BASE,
    "fetch": BASE | {"keys", "engine"},
    "documents": BASE,
    "app/cli": BASE | {"engine"},
    "app/run": BASE | {"engine", "app/cli"},
    "app/output": BASE | {"engine", "app/cli", "app/run"},
    "app": BASE | {"keys", "text", "fetch", "engine", "documents", "app/cli", "app/run", "app/output"},
}
# The trees whose namespaces follow their folders.
NAMESPACED = ("engine", "app")
for rank, layer in enumerate(ENGINE_LAYERS):
    ALLOWED[layer] = BASE | set(ENGINE_LAYERS[:rank])
# The one place that puts the engine together sees every layer of it.
MAKERS = {"engine/EngineFactory.cpp": set(ENGINE_LAYERS)}


def headers():
    found = {}
    for folder, _, files in os.walk(SRC):
        for name in files:
            if name.endswith(".h"):
                found.setdefault(name, []).append(os.path.relpath(os.path.join(folder, name), SRC))
    return found


def resolve(include, folder, by_name):
    """The header an include names, relative to src/, or None (a system one)."""
    if "/" in include:
        path = os.path.join("engine", include)
        return path if os.path.exists(os.path.join(SRC, path)) else None
    same = os.path.join(folder, include)
    if os.path.exists(os.path.join(SRC, same)):
        return same
    candidates = by_name.get(include, [])
    return candidates[0] if len(candidates) == 1 else None


def namespace_problems(path, lines):
    """Namespaces declared in `path` (relative to src/) that are not its folder's."""
    folder = os.path.dirname(path)
    if folder.split("/")[0] not in NAMESPACED:
        return []
    expected = folder.replace("/", "::")
    problems = []
    for number, line in enumerate(lines, 1):
        m = re.match(r"\s*namespace\s+([\w:]+)\s*\{", line)
        if m and m.group(1) != expected and not m.group(1).startswith(expected + "::"):
            problems.append(f"src/{path}:{number}: namespace {m.group(1)} in {folder}/, which is {expected}")
    return problems


def include_problems(path, here, lines, allowed, by_name):
    """Includes in `path` (relative to src/) that run against the layers."""
    problems = []
    for number, line in enumerate(lines, 1):
        m = re.match(r'\s*#include "([^"]+)"', line)
        if not m:
            continue
        target = resolve(m.group(1), here, by_name)
        if target is None:
            continue
        there = os.path.dirname(target)
        if there != here and there not in allowed:
            problems.append(f"src/{path}:{number}: includes {target}, which is not below {here}/")
        if here.startswith("engine/") and there.startswith("engine/") and "/" not in m.group(1):
            problems.append(f"src/{path}:{number}: names {target} without its folder")
    return problems


def main():
    by_name = headers()
    problems = []
    for folder, _, files in os.walk(SRC):
        here = os.path.relpath(folder, SRC)
        if here not in ALLOWED:
            continue
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(here, name)
            allowed = ALLOWED[here] | MAKERS.get(path, set())
            with open(os.path.join(SRC, path), encoding="utf-8") as f:
                lines = f.read().split("\n")
            problems += namespace_problems(path, lines)
            problems += include_problems(path, here, lines, allowed, by_name)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
