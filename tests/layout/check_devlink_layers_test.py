#!/usr/bin/env python3
"""The device library's layer check on a small tree of its own: which
includes it reports, and that the command fails naming both files."""
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_devlink_layers as check  # noqa: E402
import check_program_folders_test as program_folders_test  # noqa: E402
from check_program_folders import parse_deps  # noqa: E402
from check_program_folders_test import deps_entry, fake_ninja  # noqa: E402

# Files of the little tree and the headers each names.
FILES = {
    "devlink/include/devlink/api.h": [],
    "devlink/core/Context.h": ["devlink/api.h"],
    "devlink/core/Context.cpp": ["core/Context.h"],
    "devlink/core/Reaches.h": ["media/Source.h"],
    "devlink/media/Source.h": ["core/Context.h"],
    "devlink/media/Source.cpp": ["media/Source.h", "Helper.h"],
    "devlink/media/Helper.h": [],
    "devlink/media/Borrows.cpp": ["media/Source.h", "control/Exports.h"],
    "devlink/media/tests/Source_test.cpp": ["control/Exports.h"],
    "devlink/control/Exports.h": [],
    "devlink/control/Exports.cpp": ["control/Exports.h", "media/Source.h", "core/Reaches.h"],
    "client/Uses.cpp": ["control/Exports.h", "core/Context.h"],
}


def obj(source):
    return f"devlink/CMakeFiles/devlink_objects.dir/{source.split('/', 1)[1]}.o"


class Tree(program_folders_test.Tree):
    FILES = FILES


class IncludeTest(Tree):
    def test_which_includes_are_reported(self):
        cases = [
            ("downward includes, the public headers and a header beside",
             deps_entry(obj("devlink/media/Source.cpp"), "devlink/media/Source.cpp",
                        ["devlink/media/Source.h", "devlink/core/Context.h", "devlink/include/devlink/api.h",
                         "devlink/media/Helper.h"])
             + deps_entry(obj("devlink/core/Context.cpp"), "devlink/core/Context.cpp",
                          ["devlink/core/Context.h", "devlink/include/devlink/api.h"]),
             []),
            ("a media source that includes control",
             deps_entry(obj("devlink/media/Borrows.cpp"), "devlink/media/Borrows.cpp",
                        ["devlink/media/Source.h", "devlink/core/Context.h", "devlink/control/Exports.h"]),
             ["devlink/media/Borrows.cpp includes devlink/control/Exports.h: devlink/media/ lies below "
              "devlink/control/"]),
            ("a core header that includes media, read only by a control object",
             deps_entry(obj("devlink/control/Exports.cpp"), "devlink/control/Exports.cpp",
                        ["devlink/control/Exports.h", "devlink/media/Source.h", "devlink/core/Context.h",
                         "devlink/core/Reaches.h"]),
             ["devlink/core/Reaches.h includes devlink/media/Source.h: devlink/core/ lies below devlink/media/"]),
            ("a test of a layer belongs to it",
             deps_entry("devlink/CMakeFiles/t.dir/media/tests/Source_test.cpp.o",
                        "devlink/media/tests/Source_test.cpp", ["devlink/control/Exports.h"]),
             ["devlink/media/tests/Source_test.cpp includes devlink/control/Exports.h: devlink/media/ lies "
              "below devlink/control/"]),
            ("users outside the library may include any layer",
             deps_entry("client/CMakeFiles/c.dir/Uses.cpp.o", "client/Uses.cpp",
                        ["devlink/control/Exports.h", "devlink/core/Context.h"]),
             []),
            ("records of a source since moved away are passed over",
             deps_entry(obj("devlink/media/Gone.cpp"), "devlink/media/Gone.cpp", ["devlink/control/Exports.h"]),
             []),
        ]
        for name, deps, expected in cases:
            with self.subTest(name):
                self.assertEqual(expected, check.layer_violations(parse_deps(deps), self.source,
                                                                  self.build))


class CommandTest(Tree):
    def run_check(self, deps):
        ninja = fake_ninja(self.source, deps)
        return subprocess.run([sys.executable, os.path.join(HERE, "check_devlink_layers.py"),
                               "--source-dir", self.source, "--build-dir", self.build, "--ninja", ninja],
                              capture_output=True, text=True)

    def test_fails_on_an_upward_include_and_passes_a_clean_tree(self):
        clean = deps_entry(obj("devlink/media/Source.cpp"), "devlink/media/Source.cpp",
                           ["devlink/media/Source.h", "devlink/core/Context.h"])
        ok = self.run_check(clean)
        self.assertEqual(0, ok.returncode, ok.stderr)

        bad = self.run_check(clean + deps_entry(obj("devlink/media/Borrows.cpp"), "devlink/media/Borrows.cpp",
                                                ["devlink/media/Source.h", "devlink/control/Exports.h"]))
        self.assertEqual(1, bad.returncode)
        self.assertIn("devlink/media/Borrows.cpp includes devlink/control/Exports.h", bad.stderr)

    def test_an_unbuilt_tree_is_not_passed(self):
        result = self.run_check("")
        self.assertEqual(2, result.returncode)
        self.assertIn("build before checking", result.stderr)


if __name__ == "__main__":
    unittest.main()
