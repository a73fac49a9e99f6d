#!/usr/bin/env python3
"""The program folder check on a small tree of its own: which programs it
finds in the list of targets, which uses and which namespaces it reports,
and that the command fails naming both folders."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_program_folders as check  # noqa: E402

# Files of the little tree and the headers each names.
FILES = {
    "client/shell/CAboutDlg.h": [],
    "client/shell/CMainFrame.cpp": ["client/shell/CAboutDlg.h", "devicemodel/DeviceRecord.h"],
    "client/shell/OwnParts.cpp": ["CAboutDlg.h"],
    "common/devicemodel/DeviceRecord.h": [],
    "common/windows/Reaches.h": ["client/shell/CAboutDlg.h"],
    "rewind3/PlayerForms.cpp": ["devicemodel/DeviceRecord.h"],
    "rewind3/Borrowed.cpp": ["client/shell/CAboutDlg.h"],
    "rewind2/Borrowed.cpp": ["client/shell/CAboutDlg.h"],
    "rewind3/ThroughLibrary.cpp": ["windows/Reaches.h"],
    "tools/clockset/Clock.h": [],
    "tools/broadcast/Door.cpp": ["clockset/Clock.h"],
}

B = "../../"  # the build directory is build/default inside the tree

# The programs of the little tree as CMake lists them: each executable
# marked as a program, and the libraries named after it.
PROGRAM_TARGETS = textwrap.dedent("""\
    client\tclient/shell\tclient_app\tEXECUTABLE\tprogram
    client_app\tclient/shell\tclient_dialogs\tSTATIC_LIBRARY\t
    client_dialogs\tclient/dialogs\t\tSTATIC_LIBRARY\t
    rewind3\trewind3\t\tEXECUTABLE\tprogram
    rewind2\trewind2\t\tEXECUTABLE\tprogram
    relayhub\trelayhub\t\tEXECUTABLE\tprogram
    clockset\ttools/clockset\t\tEXECUTABLE\tprogram
    broadcast\ttools/broadcast\tbroadcast_core\tEXECUTABLE\tprogram
    broadcast_core\ttools/broadcast\t\tSTATIC_LIBRARY\t
    """)
FOLDERS = check.program_folders(check.parse_targets(PROGRAM_TARGETS))


def deps_entry(obj, source, headers):
    lines = [f"{obj}: #deps {len(headers) + 1}, deps mtime 1 (VALID)", f"    {B}{source}",
             "    /usr/include/c++/12/string"]
    lines += [f"    {B}{h}" for h in headers]
    return "\n".join(lines) + "\n"


def fake_ninja(folder, deps):
    """A stand-in for ninja in `folder` whose deps log is `deps`."""
    fixture = os.path.join(folder, "deps.txt")
    with open(fixture, "w") as f:
        f.write(deps)
    ninja = os.path.join(folder, "fake-ninja")
    with open(ninja, "w") as f:
        f.write(f"#!/bin/sh\ncat '{fixture}'\n")
    os.chmod(ninja, 0o755)
    return ninja


class Tree(unittest.TestCase):
    FILES = FILES  # the tree's files and the headers each names

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.source = os.path.realpath(self.tmp.name)
        self.build = os.path.join(self.source, "build", "default")
        os.makedirs(self.build)
        for path, names in self.FILES.items():
            full = os.path.join(self.source, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.writelines(f'#include "{n}"\n' for n in names)

    def tearDown(self):
        self.tmp.cleanup()

    def includes(self, deps):
        return check.include_violations(check.parse_deps(deps), self.source, self.build, FOLDERS)


class IncludeTest(Tree):
    def test_which_includes_are_reported(self):
        cases = [
            ("a program's own headers and the libraries",
             deps_entry("client/shell/CMakeFiles/client_shell.dir/CMainFrame.cpp.o", "client/shell/CMainFrame.cpp",
                        ["client/shell/CAboutDlg.h", "common/devicemodel/DeviceRecord.h"])
             + deps_entry("rewind3/CMakeFiles/rewind3_core.dir/PlayerForms.cpp.o", "rewind3/PlayerForms.cpp",
                          ["common/devicemodel/DeviceRecord.h"]),
             []),
            ("a header of another program",
             deps_entry("rewind3/CMakeFiles/rewind3_core.dir/Borrowed.cpp.o", "rewind3/Borrowed.cpp",
                        ["client/shell/CAboutDlg.h"]),
             ["rewind3/ uses a file of client/: rewind3/Borrowed.cpp includes client/shell/CAboutDlg.h"]),
            ("a library header that reaches into a program names the library header",
             deps_entry("rewind3/CMakeFiles/rewind3_core.dir/ThroughLibrary.cpp.o", "rewind3/ThroughLibrary.cpp",
                        ["common/windows/Reaches.h", "client/shell/CAboutDlg.h"]),
             ["rewind3/ uses a file of client/: common/windows/Reaches.h includes client/shell/CAboutDlg.h"]),
            ("the tools are programs of their own",
             deps_entry("tools/broadcast/CMakeFiles/broadcast_core.dir/Door.cpp.o", "tools/broadcast/Door.cpp",
                        ["tools/clockset/Clock.h"]),
             ["tools/broadcast/ uses a file of tools/clockset/: tools/broadcast/Door.cpp includes "
              "tools/clockset/Clock.h"]),
            ("another program's source compiled in",
             deps_entry("relayhub/CMakeFiles/relayhub_core.dir/__/client/shell/CMainFrame.cpp.o",
                        "client/shell/CMainFrame.cpp", ["client/shell/CAboutDlg.h"]),
             ["relayhub/ uses a file of client/: client/shell/CMainFrame.cpp includes client/shell/CAboutDlg.h",
              "relayhub/ uses a file of client/: relayhub/ compiles client/shell/CMainFrame.cpp"]),
            ("a library may use what it likes; libraries are not the check's business",
             deps_entry("common/windows/CMakeFiles/w.dir/x.cpp.o", "common/windows/Reaches.h",
                        ["client/shell/CAboutDlg.h"]),
             []),
            ("records of a source since moved away are passed over",
             deps_entry("rewind3/CMakeFiles/rewind3_core.dir/Gone.cpp.o", "rewind3/Gone.cpp",
                        ["client/shell/CAboutDlg.h"]),
             []),
        ]
        for name, deps, expected in cases:
            with self.subTest(name):
                self.assertEqual(sorted(expected), [m for _, _, m in self.includes(deps)])


class LinkTest(unittest.TestCase):
    def test_which_links_are_reported(self):
        targets = check.parse_targets(textwrap.dedent("""\
            rewind3_windows\trewind3\ttarvo_store;client_dialogs
            rewind2\trewind2\trewind3_windows;tarvo_store;Qt6::Widgets
            client_dialogs\tclient/dialogs\ttarvo_devicemodel
            tarvo_devicemodel\tcommon/devicemodel\tdevlink
            tarvo_store\tcommon/store\t
            """))
        self.assertEqual([("rewind2", "rewind3", "rewind2/ links a target of rewind3/: rewind2 links rewind3_windows"),
                          ("rewind3", "client", "rewind3/ links a target of client/: rewind3_windows links "
                           "client_dialogs")],
                         check.link_violations(targets, FOLDERS))


class ProgramFoldersTest(unittest.TestCase):
    def test_programs_and_their_folders_come_from_the_targets(self):
        targets = check.parse_targets(textwrap.dedent("""\
            client\tclient/shell\tclient_app\tEXECUTABLE\tprogram
            client_app\tclient/shell\tclient_dialogs\tSTATIC_LIBRARY\t
            client_dialogs\tclient/dialogs\t\tSTATIC_LIBRARY\t
            client_dialogs_test\tclient/dialogs\t\tEXECUTABLE\t
            fwpush\tfwpush/app\tfwpush_httpserver\tEXECUTABLE\tprogram
            fwpush_httpserver\tfwpush/httpserver\t\tSTATIC_LIBRARY\t
            vaulthost\tvault/vaulthost\tvaulthost_core;vaultlib\tEXECUTABLE\tprogram
            vaulthost_core\tvault/vaulthost\t\tSTATIC_LIBRARY\t
            vaultlib\tvault/vaultlib\t\tSHARED_LIBRARY\t
            convbox\ttools/convbox\tconvbox_core\tEXECUTABLE\tprogram
            convbox_core\ttools/convbox\t\tSTATIC_LIBRARY\t
            convbox_bench\tbench\tconvbox_core\tEXECUTABLE\t
            patchrun\ttools/patchrun\t\tEXECUTABLE\tprogram
            devsim_program\ttests/sim\t\tEXECUTABLE\t
            """))
        # The libraries named after a program widen its folder; a library of
        # another name (vaultlib) and another executable (a benchmark named
        # after the program) do not, and an unmarked executable is no program.
        self.assertEqual({"client": "client", "fwpush": "fwpush", "vaulthost": "vault/vaulthost",
                          "convbox": "tools/convbox", "patchrun": "tools/patchrun"},
                         check.program_folders(targets))
        self.assertEqual([], check.stray_libraries(targets, check.program_folders(targets)))

    def test_a_library_named_after_a_program_stays_in_its_folder(self):
        targets = check.parse_targets(textwrap.dedent("""\
            client\tclient/shell\tclient_app\tEXECUTABLE\tprogram
            client_app\tclient/shell\t\tSTATIC_LIBRARY\t
            client_model\tcommon/devicemodel\t\tSTATIC_LIBRARY\t
            """))
        folders = check.program_folders(targets)
        self.assertEqual({"client": "client/shell"}, folders)
        self.assertEqual(["client_model is named after the program client but lies in common/devicemodel/, "
                          "outside client/shell/: rename it or move it there"],
                         check.stray_libraries(targets, folders))


class NamespaceTest(Tree):
    def test_which_namespaces_a_library_may_open(self):
        cases = [
            ("a program's namespace", "common/devicemodel/Device.h", "namespace client {\n}\n",
             ["client"]),
            ("a program's namespace for its tests", "common/devicemodel/tests/Fake.h",
             "namespace client::testing {\n}\n", ["client"]),
            ("nested, spelled out", "tests/sim/Peer.cpp", "namespace rewind2 { namespace detail {\n} }\n",
             ["rewind2"]),
            ("a program in a folder of tools/", "common/store/Clock.h", "namespace clockset {\n}\n",
             ["clockset"]),
            ("its own namespace and an unnamed one", "common/devicemodel/Device.cpp",
             "namespace devicemodel {\nnamespace {\n}\n}  // namespace devicemodel\n", []),
            ("another library's, to declare a class", "common/devicemodel/Uses.h",
             "namespace ui {\nclass Window;\n}\n", []),
            ("a name that starts like a program's", "common/devicemodel/Rewind.h",
             "namespace rewind3x {\n}\nnamespace clientele {\n}\n", []),
            ("comments, strings, an alias and a using-directive", "common/devicemodel/Text.cpp",
             '// namespace client {\n/* namespace rewind3 { */\nconst char* t = "namespace client {";\n'
             'namespace c = devicemodel;\nusing namespace devicemodel;\n', []),
            ("a program opens its own", "client/shell/CMainFrame.cpp", "namespace client {\n}\n", []),
        ]
        for name, path, text, expected in cases:
            with self.subTest(name):
                full = os.path.join(self.source, path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "w") as f:
                    f.write(text)
                found = check.namespace_violations(self.source, check.library_sources(self.source, FOLDERS),
                                                   FOLDERS)
                self.assertEqual([f"{path} opens namespace {n}, the namespace of the program in {FOLDERS[n]}/: "
                                  "a library's code goes in its folder's namespace" for n in expected], found)
                os.remove(full)

    def test_build_directories_and_program_folders_are_not_scanned(self):
        for path in ("build/default/gen/Made.h", "rewind3/windows/Form.h"):
            full = os.path.join(self.source, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write("namespace client {\n}\n")
        open(os.path.join(self.build, "CMakeCache.txt"), "w").close()
        scanned = check.library_sources(self.source, FOLDERS)
        self.assertIn("common/devicemodel/DeviceRecord.h", scanned)
        self.assertNotIn("build/default/gen/Made.h", scanned)
        self.assertFalse([p for p in scanned if p.startswith(("client/", "rewind3/"))], scanned)


class CommandTest(Tree):
    def run_check(self, deps, target_list):
        ninja = fake_ninja(self.source, deps)
        targets = os.path.join(self.source, "targets.txt")
        with open(targets, "w") as f:
            f.write(PROGRAM_TARGETS + target_list)
        return subprocess.run([sys.executable, os.path.join(HERE, "check_program_folders.py"),
                               "--source-dir", self.source, "--build-dir", self.build,
                               "--targets", targets, "--ninja", ninja], capture_output=True, text=True)

    def test_fails_naming_both_folders_and_passes_a_clean_tree(self):
        clean = deps_entry("rewind3/CMakeFiles/r.dir/PlayerForms.cpp.o", "rewind3/PlayerForms.cpp",
                           ["common/devicemodel/DeviceRecord.h"])
        ok = self.run_check(clean, "r\trewind3\ttarvo_store\ntarvo_store\tcommon/store\t\n")
        self.assertEqual(0, ok.returncode, ok.stderr)

        bad = self.run_check(clean + deps_entry("rewind3/CMakeFiles/r.dir/Borrowed.cpp.o", "rewind3/Borrowed.cpp",
                                                ["client/shell/CAboutDlg.h"]),
                             "r\trewind3\tc\nc\tclient/shell\t\n")
        self.assertEqual(1, bad.returncode)
        self.assertIn("rewind3/ uses a file of client/", bad.stderr)
        self.assertIn("rewind3/ links a target of client/: r links c", bad.stderr)

    def test_the_playback_programs_are_held_apart_too(self):
        borrowed = deps_entry("rewind3/CMakeFiles/r.dir/Borrowed.cpp.o", "rewind3/Borrowed.cpp",
                              ["rewind2/RecordServerProtocol.h"])
        result = self.run_check(borrowed, "w\trewind2\tr\nr\trewind3\t\n")
        self.assertEqual(1, result.returncode)
        self.assertIn("rewind2/ links a target of rewind3/: w links r", result.stderr)
        self.assertIn("rewind3/ uses a file of rewind2/", result.stderr)

    def test_fails_on_a_library_in_a_programs_namespace(self):
        clean = deps_entry("rewind3/CMakeFiles/r.dir/PlayerForms.cpp.o", "rewind3/PlayerForms.cpp",
                           ["common/devicemodel/DeviceRecord.h"])
        with open(os.path.join(self.source, "common/devicemodel/DeviceRecord.h"), "w") as f:
            f.write("namespace client {\nstruct DeviceRecord {};\n}  // namespace client\n")
        result = self.run_check(clean, "")
        self.assertEqual(1, result.returncode)
        self.assertIn("common/devicemodel/DeviceRecord.h opens namespace client, the namespace of the program "
                      "in client/", result.stderr)

    def test_a_list_without_programs_is_not_passed(self):
        clean = deps_entry("rewind3/CMakeFiles/r.dir/PlayerForms.cpp.o", "rewind3/PlayerForms.cpp", [])
        targets = os.path.join(self.source, "bare-targets.txt")
        with open(targets, "w") as f:
            f.write("r\trewind3\t\tEXECUTABLE\t\n")
        self.run_check(clean, "")
        result = subprocess.run([sys.executable, os.path.join(HERE, "check_program_folders.py"),
                                 "--source-dir", self.source, "--build-dir", self.build,
                                 "--targets", targets, "--ninja", os.path.join(self.source, "fake-ninja")],
                                capture_output=True, text=True)
        self.assertEqual(2, result.returncode)
        self.assertIn("mark each program's executable with tarvo_program", result.stderr)

    def test_an_unbuilt_tree_is_not_passed(self):
        result = self.run_check("", "")
        self.assertEqual(2, result.returncode)
        self.assertIn("build before checking", result.stderr)


if __name__ == "__main__":
    unittest.main()
