#!/usr/bin/env python3
"""The commit-msg hook (scripts/commit-msg) on a table of messages, and installed by
scripts/install-hooks.sh in a scratch repository, where git itself runs it.

Usage: commit_msg_test.py MessageRules | InstalledHook
InstalledHook exits with 77 (skipped) where git is not installed.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
HOOK = ROOT / "scripts" / "commit-msg"
TEMPLATE = (ROOT / ".gitmessage").read_text(encoding="utf-8")
SCISSORS = "# ------------------------ >8 ------------------------\n"


def run_hook(message):
    with tempfile.NamedTemporaryFile("w", encoding="utf-8", suffix=".msg", delete=False) as f:
        f.write(message)
    try:
        result = subprocess.run([sys.executable, str(HOOK), f.name], capture_output=True,
                                text=True, check=False, cwd=tempfile.gettempdir())
    finally:
        os.unlink(f.name)
    return result.returncode, result.stderr


class MessageRules(unittest.TestCase):
    def test_good_messages_pass(self):
        cases = [
            ("plain", "Bound the tile memory\n\nA long session ran out of memory.\n"),
            ("subject of exactly 72 characters", "Add " + "x" * 68 + "\n\nWhy.\n"),
            # 72 characters that take 208 bytes: the limit counts characters
            ("subject of 72 characters, not bytes", "Fix " + "色" * 68 + "\n\nWhy.\n"),
            ("area before the verb", "canvas: preserve negative zero in Sin\n\nWhy.\n"),
            ("area of two words ending in -ing", "Packaging checks: name the fonts\n\nWhy.\n"),
            ("imperative ending in -ed", "Embed the icon\n\nWhy.\n"),
            ("imperative ending in -ing", "Bring the window back\n\nWhy.\n"),
            ("no trailing newline", "Add a test\n\nWhy."),
            ("blank lines before the subject", "\n\nAdd a test\n\nWhy.\n"),
            ("the template filled in", "Add a test\n\nWhy.\n" + TEMPLATE),
            ("below the scissors of commit -v", "Add a test\n\nWhy.\n" + SCISSORS + "diff\n"),
            ("merge written by git", "Merge branch 'hygiene'\n"),
            ("fixup for autosquash", "fixup! Add a test\n"),
            ("squash for autosquash", "squash! Add a test\n"),
        ]
        for name, message in cases:
            with self.subTest(name):
                self.assertEqual(run_hook(message), (0, ""))

    def test_bad_messages_fail_with_one_line_per_fault(self):
        long_subject = "Add " + "x" * 69
        cases = [
            ("subject of 73 characters", long_subject + "\n\nWhy.\n",
             ["the subject is 73 characters long, more than 72"]),
            ("past tense", "Added a test\n\nWhy.\n", ["imperative"]),
            ("gerund", "Adding a test\n\nWhy.\n", ["imperative"]),
            ("past tense after an area", "canvas: fixed the seam\n\nWhy.\n", ["imperative"]),
            ("changes joined by a semicolon", "Add a test; fix the seam\n\nWhy.\n",
             ["semicolon"]),
            ("body on the second line", "Add a test\nWhy.\n", ["second line is not blank"]),
            ("no body", "Add a test\n", ["no body"]),
            ("blank lines only after the subject", "Add a test\n\n  \n\n", ["no body"]),
            ("only comments after the subject", "Add a test\n\n# Why.\n", ["no body"]),
            ("the body below the scissors", "Add a test\n" + SCISSORS + "\nWhy.\n",
             ["no body"]),
            ("the template with a subject only", "Add a test\n" + TEMPLATE, ["no body"]),
            ("empty", "", ["the message is empty"]),
            ("the template untouched", TEMPLATE, ["the message is empty"]),
            ("three faults at once", "Fixed a; b\n", ["imperative", "semicolon", "no body"]),
        ]
        for name, message, expected in cases:
            with self.subTest(name):
                status, stderr = run_hook(message)
                self.assertEqual(status, 1)
                lines = stderr.splitlines()
                faults, hint = lines[:-1], lines[-1]
                self.assertEqual(len(faults), len(expected), stderr)
                for line, text in zip(faults, expected):
                    self.assertTrue(line.startswith("commit-msg: "), line)
                    self.assertIn(text, line)
                self.assertIn("git commit -e -F", hint)

    def test_usage_errors_exit_with_2(self):
        for name, args in [("no file", []), ("missing file", ["/nonexistent/message"]),
                           ("two files", ["a", "b"])]:
            with self.subTest(name):
                result = subprocess.run([sys.executable, str(HOOK), *args], capture_output=True,
                                        text=True, check=False)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)


class InstalledHook(unittest.TestCase):
    """install-hooks.sh in a scratch clone of the three files, and git committing there."""

    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="commit-msg-test."))
        self.addCleanup(shutil.rmtree, self.dir)
        self.repo = self.dir / "repo"
        (self.repo / "scripts").mkdir(parents=True)
        for name in ["scripts/commit-msg", "scripts/install-hooks.sh", ".gitmessage"]:
            shutil.copy2(ROOT / name, self.repo / name)
        # Nothing from the user's or the system's git configuration, nor from a repository
        # the test runs in.
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("GIT_")}
        self.env.update(HOME=str(self.dir), GIT_CONFIG_NOSYSTEM="1", GIT_AUTHOR_NAME="Test",
                        GIT_AUTHOR_EMAIL="test@example.org", GIT_COMMITTER_NAME="Test",
                        GIT_COMMITTER_EMAIL="test@example.org")
        self.git("init", "-q")
        self.git("add", ".")

    def git(self, *args, check=True):
        return subprocess.run(["git", *args], cwd=self.repo, env=self.env, capture_output=True,
                              text=True, check=check)

    def install(self):
        return subprocess.run([str(self.repo / "scripts" / "install-hooks.sh")], cwd=self.dir,
                              env=self.env, capture_output=True, text=True, check=False)

    def test_git_keeps_only_commits_whose_message_passes(self):
        self.assertEqual(self.install().returncode, 0)
        self.assertEqual(self.git("config", "commit.template").stdout, ".gitmessage\n")
        refused = self.git("commit", "-q", "-m", "Added the scripts", check=False)
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("commit-msg: the subject starts with \"Added\"", refused.stderr)
        self.assertIn("commit-msg: there is no body", refused.stderr)
        self.assertNotEqual(self.git("rev-parse", "-q", "--verify", "HEAD", check=False)
                            .returncode, 0)
        self.git("commit", "-q", "-m", "Add the scripts", "-m", "To check messages.")
        self.assertEqual(self.git("log", "--format=%s").stdout, "Add the scripts\n")

    def test_install_again_is_harmless_and_another_hook_stays(self):
        self.assertEqual(self.install().returncode, 0)
        self.assertEqual(self.install().returncode, 0)
        hook = self.repo / ".git" / "hooks" / "commit-msg"
        self.assertEqual(hook.resolve(), (self.repo / "scripts" / "commit-msg").resolve())
        hook.unlink()
        hook.write_text("#!/bin/sh\nexit 0\n", encoding="utf-8")
        result = self.install()
        self.assertEqual(result.returncode, 1)
        self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
        self.assertEqual(hook.read_text(encoding="utf-8"), "#!/bin/sh\nexit 0\n")


if __name__ == "__main__":
    if sys.argv[1:] == ["InstalledHook"] and shutil.which("git") is None:
        print("git is not installed: the installed hook is not tried")
        sys.exit(77)
    unittest.main(verbosity=2)
