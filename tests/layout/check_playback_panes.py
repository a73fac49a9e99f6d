#!/usr/bin/env python3
"""Keeps the playback programs' windows apart from their owners' headers:
in rewind2/windows and rewind3/windows only the view's own files and the
frame include the player view's header (CVQPlayerView.h), and only the
frame and the application include the frame's (CMainFrame.h). A pane or
dialog that the view or the frame owns reaches it through the Host it
declares, so that a change to the view rebuilds only what uses it.

Reads the #include lines of the sources themselves; needs no build.
"""
import argparse
import os
import sys

from check_program_folders import INCLUDE

PROGRAMS = ["rewind2", "rewind3"]
# Header of the owner -> the file name prefixes that may include it.
OWNERS = {
    "CVQPlayerView.h": ("CVQPlayerView", "CMainFrame"),
    "CMainFrame.h": ("CMainFrame", "CVQPlayerApp"),
}
SOURCES = (".cpp", ".h")


def pane_violations(source_dir):
    """Each include of an owner's header by a window it owns, as a message."""
    found = []
    for program in PROGRAMS:
        folder = os.path.join(source_dir, program, "windows")
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            if not name.endswith(SOURCES):
                continue
            with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                included = INCLUDE.findall(f.read())
            for header, allowed in OWNERS.items():
                if f"{program}/windows/{header}" in included and not name.startswith(allowed):
                    found.append(f"{program}/windows/{name} includes {program}/windows/{header}: "
                                 "a window the view or the frame owns sees it through its Host")
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source-dir", required=True)
    args = parser.parse_args()
    problems = pane_violations(os.path.realpath(args.source_dir))
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"{len(problems)} windows of the playback programs include their owner's header", file=sys.stderr)
        return 1
    print("the playback programs' panes see their view and frame through their hosts")
    return 0


if __name__ == "__main__":
    sys.exit(main())
