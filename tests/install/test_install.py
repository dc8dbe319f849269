"""cmake --install into a scratch prefix gives the program, its man page and
the libraries; a project of its own finds the libraries there with
find_package(pageSifter), builds against them and runs."""
import filecmp
import os
import subprocess
import unittest

from scratch import build_tree_untouched, environment_without_display, fresh_folder, run_checked

SOURCE = os.environ["PAGESIFTER_SOURCE_DIR"]
BUILD = os.environ["PAGESIFTER_BUILD_DIR"]
SCRATCH = os.environ["PAGESIFTER_SCRATCH"]
CMAKE = os.environ["PAGESIFTER_CMAKE"]
CMAKE_FILES = os.environ["PAGESIFTER_INSTALL_CMAKEDIR"]  # relative to the prefix
CONSUMER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "consumer")

CONSUMER_OUTPUT = (
    "field: beta\n"
    "count: 2\n"
    "colour: 563412\n"
    "keys: +41 -41 +10 +42 -42 -10\n"
    "window: 0\n"
    "owned: 3\n")


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        fresh_folder(SCRATCH)
        cls.prefix = os.path.join(SCRATCH, "prefix")
        with build_tree_untouched(BUILD):
            run_checked([CMAKE, "--install", BUILD, "--prefix", cls.prefix], cwd=SCRATCH)

    def test_installed_program_runs_and_man_page_is_the_tree_one(self):
        result = subprocess.run([os.path.join(self.prefix, "bin", "pageSifter"), "/?"],
                                capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0)
        self.assertIn(b"\r\n\r\nUsage: pageSifter <URL> <URL> <URL>..\r\n\r\n", result.stdout)
        self.assertTrue(filecmp.cmp(os.path.join(self.prefix, "share", "man", "man1", "pageSifter.1"),
                                    os.path.join(SOURCE, "doc", "pageSifter.1"), shallow=False))

    def test_consumer_builds_against_the_prefix_and_runs(self):
        build = os.path.join(SCRATCH, "consumer")
        run_checked([CMAKE, "-S", CONSUMER, "-B", build,
                     "-G", os.environ["PAGESIFTER_GENERATOR"],
                     "-DCMAKE_CXX_COMPILER=" + os.environ["PAGESIFTER_CXX_COMPILER"],
                     "-DCMAKE_BUILD_TYPE=Release",
                     "-DCMAKE_PREFIX_PATH=" + self.prefix], cwd=SCRATCH)
        # Found in the scratch prefix, not in an install elsewhere on the machine.
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
            self.assertIn(f"pageSifter_DIR:PATH={self.prefix}/{CMAKE_FILES}\n", f.read())
        run_checked([CMAKE, "--build", build], cwd=SCRATCH)
        output = run_checked([os.path.join(build, "consumer")], timeout=60,
                             env=environment_without_display())
        self.assertEqual(output.decode(), CONSUMER_OUTPUT)


if __name__ == "__main__":
    unittest.main()
