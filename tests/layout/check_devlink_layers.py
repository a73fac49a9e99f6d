#!/usr/bin/env python3
"""Keeps the device library's layers one way: control/ may use media/ and
core/, media/ may use core/, core/ uses neither. A file of a layer (its
tests included) never includes a file of a layer above it.

The files and the headers they include are taken from the compiler's own
dependency records (ninja's deps log): every file some object read is
checked, and each #include it names is matched to the file the compiler
found for that object.
"""
import argparse
import os
import sys

from check_program_folders import INCLUDE, parse_build_arguments, tree_path

# Bottom up: each layer may include the ones before it.
LAYERS = ["devlink/core", "devlink/media", "devlink/control"]


def layer_of(path):
    """The index in LAYERS of the layer a source-relative path lies in, or None."""
    for index, folder in enumerate(LAYERS):
        if path.startswith(folder + "/"):
            return index
    return None


def included_file(name, includer, files):
    """The file of an object's dependencies that `#include "name"` in
    `includer` read: beside the includer first, as the compiler looks, then
    the dependency that ends in the name. None when none does (a system
    header, or a line the preprocessor skipped)."""
    beside = os.path.normpath(os.path.join(os.path.dirname(includer), name)).replace(os.sep, "/")
    if beside in files:
        return beside
    for rel in files:
        if rel.endswith("/" + name):
            return rel
    return None


def layer_violations(entries, source_dir, build_dir):
    """Each upward include as a message, sorted."""
    found = set()
    named = {}  # file -> the names its #include lines give
    for _, deps in entries:
        files = [p for p in (tree_path(d, source_dir, build_dir) for d in deps) if p]
        present = set(files)
        for rel in files:
            low = layer_of(rel)
            if low is None:
                continue
            if rel not in named:
                try:
                    with open(os.path.join(source_dir, rel), encoding="utf-8", errors="replace") as f:
                        named[rel] = INCLUDE.findall(f.read())
                except OSError:
                    named[rel] = []  # since moved or deleted
            for name in named[rel]:
                target = included_file(name, rel, present)
                high = None if target is None else layer_of(target)
                if high is not None and high > low:
                    found.add(f"{rel} includes {target}: {LAYERS[low]}/ lies below {LAYERS[high]}/")
    return sorted(found)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    _, source_dir, build_dir, entries = parse_build_arguments(parser)
    if not entries:
        return 2

    problems = layer_violations(entries, source_dir, build_dir)
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        order = " <- ".join(f"{layer}/" for layer in LAYERS)
        print(f"{len(problems)} includes upward in the device library ({order}): move what a lower "
              "layer needs down, or let the upper layer hand it in", file=sys.stderr)
        return 1
    print(f"{len(entries)} objects: the device library's layers include downward only")
    return 0


if __name__ == "__main__":
    sys.exit(main())
