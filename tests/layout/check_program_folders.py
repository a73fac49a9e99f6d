#!/usr/bin/env python3
"""Keeps the programs apart: no program's folder includes a header of, or
links a target of, another program's folder. What several programs share
belongs in a library folder below them.

The includes are read from the compiler's own dependency records (ninja's
deps log), so every header an object really read is seen, whatever include
path found it. The links are read from the list of targets CMake writes at
configure time (one line per target: name, defining folder, linked names).
"""
import argparse
import os
import re
import subprocess
import sys

# The suite's program folders, relative to the source tree. Everything else
# (platform/, common/, the deliverable libraries, tests/) is a library folder
# that programs may use.
PROGRAM_FOLDERS = [
    "client",
    "relayhub",
    "rewind3",
    "rewind2",
    "fwpush",
    "vault/vaulthost",
    "tools/broadcast",
    "tools/clockset",
    "tools/convbox",
    "tools/patchrun",
]


def program_of(path):
    """The program folder a source-relative path lies in, or None."""
    for folder in PROGRAM_FOLDERS:
        if path == folder or path.startswith(folder + "/"):
            return folder
    return None


def parse_deps(text):
    """Ninja's `-t deps` output as [(object, [dependency, ...])]."""
    entries = []
    for line in text.splitlines():
        if not line.strip():
            continue
        if line.startswith((" ", "\t")):
            if entries:
                entries[-1][1].append(line.strip())
        else:
            entries.append((line.split(":", 1)[0], []))
    return entries


def read_deps(ninja, build_dir):
    """The build's dependency records, parsed; none (and a message) when the
    build directory has none."""
    deps = subprocess.run([ninja, "-C", build_dir, "-t", "deps"],
                          check=True, capture_output=True, text=True).stdout
    entries = parse_deps(deps)
    if not entries:
        print("no dependency records in the build directory: build before checking", file=sys.stderr)
    return entries


def tree_path(path, source_dir, build_dir):
    """A dependency as a path relative to the source tree (files the build
    generated count as the folder whose build directory holds them), or None
    for files outside both (system headers)."""
    full = os.path.normpath(os.path.join(build_dir, path))
    for root in (build_dir, source_dir):
        rel = os.path.relpath(full, root)
        if not rel.startswith(".."):
            return rel.replace(os.sep, "/")
    return None


def owner_folder(obj):
    """The folder whose CMakeLists.txt defines the target an object belongs to."""
    head = obj.split("/CMakeFiles/", 1)[0]
    return "" if head.startswith("CMakeFiles/") else head


INCLUDE = re.compile(r'^\s*#\s*include\s*["<]([^">]+)[">]', re.M)


def direct_includer(header, files, source_dir):
    """Which of an object's files names `header` in an #include, for the
    message; the object's own source when none is found."""
    for rel in files:
        try:
            with open(os.path.join(source_dir, rel), encoding="utf-8", errors="replace") as f:
                named = INCLUDE.findall(f.read())
        except OSError:
            continue
        if any(header == n or header.endswith("/" + n) for n in named):
            return rel
    return files[0]


def include_violations(entries, source_dir, build_dir):
    """Each use as (program, other program, message), sorted."""
    found = set()
    for obj, deps in entries:
        program = program_of(owner_folder(obj))
        if program is None:
            continue
        files = [p for p in (tree_path(d, source_dir, build_dir) for d in deps) if p]
        # Records of objects whose sources were since moved or deleted.
        if not files or not (os.path.exists(os.path.join(source_dir, files[0]))
                             or os.path.exists(os.path.join(build_dir, files[0]))):
            continue
        for rel in files:
            other = program_of(rel)
            if other is not None and other != program:
                if rel == files[0]:
                    found.add((program, other, f"{program}/ uses a file of {other}/: {owner_folder(obj)}/ compiles {rel}"))
                else:
                    who = direct_includer(rel, files, source_dir)
                    found.add((program, other, f"{program}/ uses a file of {other}/: {who} includes {rel}"))
    return sorted(found)


def parse_targets(text):
    """The configure-time list as {name: (folder, [linked name, ...])}."""
    targets = {}
    for line in text.splitlines():
        if not line.strip():
            continue
        name, folder, links = (line.split("\t") + ["", ""])[:3]
        targets[name] = (folder, [l for l in links.split(";") if l])
    return targets


def link_violations(targets):
    """Each use as (program, other program, message), sorted."""
    found = set()
    for name, (folder, links) in targets.items():
        program = program_of(folder)
        if program is None:
            continue
        for link in links:
            if link not in targets:
                continue
            other = program_of(targets[link][0])
            if other is not None and other != program:
                found.add((program, other, f"{program}/ links a target of {other}/: {name} links {link}"))
    return sorted(found)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--targets", required=True, help="the list of targets CMake wrote")
    parser.add_argument("--ninja", default="ninja")
    args = parser.parse_args()
    source_dir = os.path.realpath(args.source_dir)
    build_dir = os.path.realpath(args.build_dir)

    entries = read_deps(args.ninja, build_dir)
    if not entries:
        return 2
    with open(args.targets, encoding="utf-8") as f:
        targets = parse_targets(f.read())

    problems = [message for _, _, message in
                include_violations(entries, source_dir, build_dir) + link_violations(targets)]
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"{len(problems)} uses of one program's folder by another: move what they share "
              "into a library folder", file=sys.stderr)
        return 1
    print(f"{len(entries)} objects and {len(targets)} targets: no program uses another's folder")
    return 0


if __name__ == "__main__":
    sys.exit(main())
