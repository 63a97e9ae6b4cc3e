#!/usr/bin/env python3
"""Keeps docs/architecture.md true to the tree, statement by statement where
a statement names something: every backticked path is a file or folder of
the tree, every library it names is a CMake library, every `function` or
`Class::member` it places in a file (`name` (`path`) or `path`: `name`) is
found in that file, and every other `Class::member` in some source.

Paths are taken from the root, or from deckhost/, tests/ or tools/ as the
document shortens them (`drive/step.h`); a bare file name (`live.js`) must
be a file somewhere in the tree.

Usage: check_architecture.py SOURCE_ROOT [DOCUMENT]
"""
import pathlib
import re
import subprocess
import sys

SHORTENED_FROM = ["", "deckhost/", "deckhost/live/", "tests/", "tools/", "tests/deckhost/"]
FILE_ENDINGS = (".cpp", ".h", ".c", ".js", ".py", ".sh", ".cmake", ".md", ".json", ".txt",
                ".html", ".css", ".dict", ".mjs")
SOURCE_ENDINGS = (".cpp", ".h", ".c", ".js", ".py", ".sh", ".mjs")
IDENTIFIER = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_~][A-Za-z0-9_]*)?(\(\))?$")


def tracked_files(root):
    listed = subprocess.run(["git", "-C", str(root), "ls-files"], capture_output=True, text=True,
                            check=True).stdout.split()
    return [root / name for name in listed]


def is_path(token):
    return "/" in token and not token.startswith(("/api", "GET ", "POST ", "http")) \
        and " " not in token or token.endswith(FILE_ENDINGS) and " " not in token


def resolve(root, token, names):
    """The file or folder `token` names, or None."""
    token = token.rstrip("/")
    if token.startswith("./"):
        token = token[2:]
    for base in SHORTENED_FROM:
        candidate = root / (base + token)
        if candidate.exists():
            return candidate
    if "/" not in token and token in names:
        return names[token][0]
    return None


def libraries(root):
    found = set()
    for cmake in root.rglob("CMakeLists.txt"):
        if "build" in cmake.relative_to(root).parts or "node_modules" in cmake.parts:
            continue
        found |= set(re.findall(r"add_library\(\s*([A-Za-z0-9_]+)", cmake.read_text()))
    for cmake in root.rglob("*.cmake"):
        if "build" in cmake.relative_to(root).parts or "node_modules" in cmake.parts:
            continue
        found |= set(re.findall(r"add_library\(\s*([A-Za-z0-9_]+)", cmake.read_text()))
    return found


def mentions(text, name):
    """Whether a source's text names `name` (a function or Class::member)."""
    name = name.removesuffix("()")
    if "::" in name:
        owner, member = name.split("::")
        return re.search(rf"\b{re.escape(owner)}::{re.escape(member)}\b", text) is not None or (
            re.search(rf"\b(class|struct)\s+{re.escape(owner)}\b", text) is not None
            and re.search(rf"\b{re.escape(member)}\s*\(", text) is not None)
    return re.search(rf"\b{re.escape(name)}\b", text) is not None


def main():
    root = pathlib.Path(sys.argv[1])
    document = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else root / "docs/architecture.md"
    text = document.read_text()
    files = tracked_files(root)
    names = {}
    for file in files:
        names.setdefault(file.name, []).append(file)
    sources = [f for f in files if f.name.endswith(SOURCE_ENDINGS) and f.exists()]
    source_text = {f: f.read_text(errors="replace") for f in sources}
    known_libraries = libraries(root)
    problems = []
    checked = 0

    # Code blocks hold pictures, not statements about names.
    prose = re.sub(r"^```.*?^```", "", text, flags=re.M | re.S)
    for number, line in enumerate(prose.splitlines(), start=1):
        tokens = re.findall(r"`([^`]+)`", line)
        for token in tokens:
            if token.startswith("deckhost_") and IDENTIFIER.match(token) and "::" not in token:
                if token in known_libraries:
                    checked += 1
                    continue
                if any(mentions(t, token) for t in source_text.values()):
                    checked += 1  # a function of that name (deckhost_use_window_shim)
                    continue
                problems.append(f"line {number}: `{token}` is no library of the tree")
            elif is_path(token):
                checked += 1
                if resolve(root, token, names) is None:
                    problems.append(f"line {number}: `{token}` is not in the tree")
            elif "::" in token and IDENTIFIER.match(token):
                checked += 1
                if not any(mentions(t, token) for t in source_text.values()):
                    problems.append(f"line {number}: `{token}` is in no source")
        # A name placed in a file: `name` (`path`) or `path`: `name`.
        pairs = re.findall(r"`([^`]+)`\s*\(`([^`]+)`", line)
        pairs += [(b, a) for a, b in re.findall(r"`([^`]+)`:\s*`([^`]+)`", line)]
        for name, path in pairs:
            if not IDENTIFIER.match(name) or not is_path(path):
                continue
            where = resolve(root, path, names)
            if where is None or where.is_dir():
                continue
            checked += 1
            if not mentions(where.read_text(errors="replace"), name):
                problems.append(f"line {number}: `{name}` is not in `{path}`")
    for problem in problems:
        print(f"{document.name}: {problem}")
    print(f"{document.name}: {checked} names checked, {len(problems)} wrong")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
