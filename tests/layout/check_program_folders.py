#!/usr/bin/env python3
"""Keeps the programs apart: no program's folder includes a header of, or
links a target of, another program's folder, and no file outside the
programs' folders (common/, the libraries, the tests' peers) opens a
program's namespace. What several programs share belongs in a library
folder below them, in that folder's namespace.

The programs come from the list of targets CMake writes at configure time
(one line per target: name, defining folder, linked names, target type, and
"program" for the executables marked by tarvo_program). A program's folder
is the deepest folder holding its executable and its libraries (the
non-executable targets named <program>_...); its namespace is the program's
name. The includes are read from the compiler's own dependency records
(ninja's deps log), so every header an object really read is seen, whatever
include path found it.
"""
import argparse
import collections
import os
import re
import subprocess
import sys


def program_folders(targets):
    """{program: its folder, relative to the source tree}, from the list of
    targets. Everything outside these folders (platform/, common/, the
    deliverable libraries, tests/) is a library folder that programs may use."""
    folders = {}
    for name, target in targets.items():
        if not target.program:
            continue
        own = [target.folder] + [t.folder for n, t in targets.items()
                                 if n.startswith(name + "_") and t.type != "EXECUTABLE"]
        common = os.path.commonpath(own) if all(own) else ""
        # Libraries spread over several top folders widen nothing (and
        # stray_libraries reports them).
        folders[name] = common.replace(os.sep, "/") or target.folder
    return folders


def stray_libraries(targets, folders):
    """A library named after a program outside that program's folder, as a
    message: it would belong to the program without lying in its folder."""
    found = []
    for program, folder in sorted(folders.items()):
        for name, target in sorted(targets.items()):
            if name.startswith(program + "_") and target.type != "EXECUTABLE" and \
                    program_of(target.folder, {program: folder}) is None:
                found.append(f"{name} is named after the program {program} but lies in {target.folder}/, "
                             f"outside {folder}/: rename it or move it there")
    return found


def program_of(path, folders):
    """The program folder a source-relative path lies in, or None."""
    for folder in sorted(folders.values(), key=len, reverse=True):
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


def parse_build_arguments(parser):
    """Adds the options every layout check takes (--source-dir, --build-dir,
    --ninja), parses the command line and reads the build's dependency
    records: (arguments, source directory, build directory, records)."""
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--ninja", default="ninja")
    args = parser.parse_args()
    source_dir = os.path.realpath(args.source_dir)
    build_dir = os.path.realpath(args.build_dir)
    return args, source_dir, build_dir, read_deps(args.ninja, build_dir)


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


def include_violations(entries, source_dir, build_dir, folders):
    """Each use as (program, other program, message), sorted."""
    found = set()
    for obj, deps in entries:
        program = program_of(owner_folder(obj), folders)
        if program is None:
            continue
        files = [p for p in (tree_path(d, source_dir, build_dir) for d in deps) if p]
        # Records of objects whose sources were since moved or deleted.
        if not files or not (os.path.exists(os.path.join(source_dir, files[0]))
                             or os.path.exists(os.path.join(build_dir, files[0]))):
            continue
        for rel in files:
            other = program_of(rel, folders)
            if other is not None and other != program:
                if rel == files[0]:
                    found.add((program, other, f"{program}/ uses a file of {other}/: {owner_folder(obj)}/ compiles {rel}"))
                else:
                    who = direct_includer(rel, files, source_dir)
                    found.add((program, other, f"{program}/ uses a file of {other}/: {who} includes {rel}"))
    return sorted(found)


SOURCE = re.compile(r"\.(h|hpp|cpp|cc|inl)$")
# What hides code from the namespace scan: comments, string and character
# literals (raw strings too).
NOT_CODE = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^(\s]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
OPENS = re.compile(r"\bnamespace\s+([A-Za-z_]\w*)(?:\s*::\s*[A-Za-z_]\w*)*\s*\{")


def library_sources(source_dir, folders):
    """The C++ files outside the programs' folders, relative to the tree;
    build directories (those holding a CMakeCache.txt) are passed over."""
    found = []
    for root, dirs, files in os.walk(source_dir):
        dirs[:] = sorted(d for d in dirs if not d.startswith(".")
                         and not os.path.exists(os.path.join(root, d, "CMakeCache.txt")))
        rel_root = os.path.relpath(root, source_dir).replace(os.sep, "/")
        if rel_root != "." and program_of(rel_root, folders):
            dirs[:] = []
            continue
        for f in sorted(files):
            rel = f if rel_root == "." else f"{rel_root}/{f}"
            if SOURCE.search(f) and program_of(rel, folders) is None:
                found.append(rel)
    return found


def namespace_violations(source_dir, files, folders):
    """Each library file that opens a program's namespace, as a message."""
    found = []
    for rel in files:
        try:
            with open(os.path.join(source_dir, rel), encoding="utf-8", errors="replace") as f:
                code = NOT_CODE.sub(" ", f.read())
        except OSError:
            continue
        for name in sorted(set(OPENS.findall(code))):
            if name in folders:
                found.append(f"{rel} opens namespace {name}, the namespace of the program in {folders[name]}/: "
                             "a library's code goes in its folder's namespace")
    return found


Target = collections.namedtuple("Target", "folder links type program")


def parse_targets(text):
    """The configure-time list as {name: Target}."""
    targets = {}
    for line in text.splitlines():
        if not line.strip():
            continue
        name, folder, links, kind, program = (line.split("\t") + [""] * 4)[:5]
        targets[name] = Target(folder, [l for l in links.split(";") if l], kind, program == "program")
    return targets


def link_violations(targets, folders):
    """Each use as (program, other program, message), sorted."""
    found = set()
    for name, target in targets.items():
        program = program_of(target.folder, folders)
        if program is None:
            continue
        for link in target.links:
            if link not in targets:
                continue
            other = program_of(targets[link].folder, folders)
            if other is not None and other != program:
                found.add((program, other, f"{program}/ links a target of {other}/: {name} links {link}"))
    return sorted(found)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--targets", required=True, help="the list of targets CMake wrote")
    args, source_dir, build_dir, entries = parse_build_arguments(parser)
    if not entries:
        return 2
    with open(args.targets, encoding="utf-8") as f:
        targets = parse_targets(f.read())
    folders = program_folders(targets)
    if not folders:
        print("no program in the list of targets: mark each program's executable with tarvo_program",
              file=sys.stderr)
        return 2

    uses = [message for _, _, message in
            include_violations(entries, source_dir, build_dir, folders) + link_violations(targets, folders)]
    uses += stray_libraries(targets, folders)
    libraries = library_sources(source_dir, folders)
    opened = namespace_violations(source_dir, libraries, folders)
    for problem in uses + opened:
        print(problem, file=sys.stderr)
    if uses:
        print(f"{len(uses)} uses of one program's folder by another: move what they share "
              "into a library folder", file=sys.stderr)
    if opened:
        print(f"{len(opened)} library files in a program's namespace", file=sys.stderr)
    if uses or opened:
        return 1
    print(f"{len(folders)} programs ({', '.join(sorted(folders.values()))}), {len(entries)} objects, "
          f"{len(targets)} targets and {len(libraries)} library files: no program uses another's folder "
          "and no library opens a program's namespace")
    return 0


if __name__ == "__main__":
    sys.exit(main())
