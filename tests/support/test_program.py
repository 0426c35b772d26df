"""Runs part of a GoogleTest program (tests/<name>.exe) under Wine for the end-to-end tests that
look from Linux at what its Windows side left on disk.

The programs come from KVX_BUILD_DIR and tests/support/wine-run.sh from KVX_SOURCE_DIR, both set
by CTest.
"""

import os
import subprocess
import unittest

BUILD = os.environ.get("KVX_BUILD_DIR", "")
SOURCE = os.environ.get("KVX_SOURCE_DIR", "")


def wine_path(path):
    """The Windows name of a Linux path (str or Path): drive Z: and backslashes."""
    return "Z:" + str(path).replace("/", "\\")


def test_program(name):
    """The path of tests/`name`.exe; raises unittest.SkipTest when it is not built."""
    exe = os.path.join(BUILD, "tests", name + ".exe")
    if not os.path.exists(exe):
        raise unittest.SkipTest(name + ".exe not built")
    return exe


def run_test_program(name, gtest_filter, env_vars):
    """Runs the tests of `name`.exe that `gtest_filter` selects, with `env_vars` added to the
    environment; the finished subprocess.CompletedProcess (text output). Raises
    unittest.SkipTest when the program is not built."""
    env = dict(os.environ, **env_vars)
    return subprocess.run(
        ["bash", os.path.join(SOURCE, "tests", "support", "wine-run.sh"), test_program(name),
         "--gtest_filter=" + gtest_filter],
        env=env, capture_output=True, text=True, timeout=300)
