#!/usr/bin/env python3
"""The playback pane check on a small tree of its own: which includes it
reports, and that the command fails naming the file."""
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_playback_panes as check  # noqa: E402
import check_program_folders_test as program_folders_test  # noqa: E402

FILES = {
    "rewind2/windows/CVQPlayerView.h": [],
    "rewind2/windows/CVQPlayerView.cpp": ["rewind2/windows/CVQPlayerView.h"],
    "rewind2/windows/CVQPlayerViewPanes.h": ["rewind2/windows/CVQPlayerView.h"],
    "rewind2/windows/CMainFrame.h": ["rewind2/windows/CVQPlayerView.h"],
    "rewind2/windows/CMainFrame.cpp": ["rewind2/windows/CMainFrame.h"],
    "rewind2/windows/CVQPlayerApp.cpp": ["rewind2/windows/CMainFrame.h"],
    "rewind2/windows/CFileListDlg.cpp": ["rewind2/windows/CFileListDlg.h", "ui/Dialog.h"],
    "rewind2/windows/CFileListDlg.h": [],
    "rewind2/tests/Panes_test.cpp": ["rewind2/windows/CVQPlayerView.h"],
    "rewind3/windows/CVQPlayerView.h": [],
    "rewind3/windows/CQueryRecFileDlg.cpp": ["rewind3/windows/CQueryRecFileDlg.h"],
    "rewind3/windows/CQueryRecFileDlg.h": [],
}


class Tree(program_folders_test.Tree):
    FILES = FILES

    def add(self, path, names):
        with open(os.path.join(self.source, path), "w") as f:
            f.writelines(f'#include "{n}"\n' for n in names)


class PaneTest(Tree):
    def test_which_includes_are_reported(self):
        cases = [
            ("the view's files, the frame, the application and tests", {}, []),
            ("a pane that includes its view",
             {"rewind3/windows/CQueryRecFileDlg.cpp": ["rewind3/windows/CQueryRecFileDlg.h",
                                                       "rewind3/windows/CVQPlayerView.h"]},
             ["rewind3/windows/CQueryRecFileDlg.cpp includes rewind3/windows/CVQPlayerView.h: a window the "
              "view or the frame owns sees it through its Host"]),
            ("a pane header that includes the frame",
             {"rewind2/windows/CFileListDlg.h": ["rewind2/windows/CMainFrame.h"]},
             ["rewind2/windows/CFileListDlg.h includes rewind2/windows/CMainFrame.h: a window the view or "
              "the frame owns sees it through its Host"]),
            ("the view's own file may not include the frame",
             {"rewind2/windows/CVQPlayerView.cpp": ["rewind2/windows/CVQPlayerView.h",
                                                    "rewind2/windows/CMainFrame.h"]},
             ["rewind2/windows/CVQPlayerView.cpp includes rewind2/windows/CMainFrame.h: a window the view "
              "or the frame owns sees it through its Host"]),
        ]
        for name, changes, expected in cases:
            with self.subTest(name):
                for path, names in changes.items():
                    self.add(path, names)
                self.assertEqual(expected, check.pane_violations(self.source))
                for path in changes:
                    self.add(path, FILES[path])


class CommandTest(Tree):
    def run_check(self):
        return subprocess.run([sys.executable, os.path.join(HERE, "check_playback_panes.py"),
                               "--source-dir", self.source], capture_output=True, text=True)

    def test_fails_on_a_pane_that_includes_its_view_and_passes_a_clean_tree(self):
        ok = self.run_check()
        self.assertEqual(0, ok.returncode, ok.stderr)
        self.add("rewind2/windows/CFileListDlg.cpp", ["rewind2/windows/CVQPlayerView.h"])
        bad = self.run_check()
        self.assertEqual(1, bad.returncode)
        self.assertIn("rewind2/windows/CFileListDlg.cpp includes rewind2/windows/CVQPlayerView.h", bad.stderr)


if __name__ == "__main__":
    unittest.main()
