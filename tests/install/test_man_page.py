"""The man page formats without a warning from groff or mandoc and names
the version the build makes."""
import os
import subprocess
import unittest

MAN_PAGE = os.path.join(os.environ["PAGESIFTER_SOURCE_DIR"], "doc", "pageSifter.1")
VERSION = os.environ["PAGESIFTER_VERSION"]


def run(command):
    result = subprocess.run(command, capture_output=True, timeout=60)
    return result.returncode, result.stdout.decode(errors="replace"), result.stderr.decode(errors="replace")


class ManPageTest(unittest.TestCase):
    def test_groff_gives_no_warning(self):
        code, out, err = run(["groff", "-man", "-ww", "-Tutf8", MAN_PAGE])
        self.assertEqual(err, "")
        self.assertEqual(code, 0)
        self.assertIn("User Commands", out)

    def test_mandoc_finds_nothing_to_report(self):
        code, out, err = run(["mandoc", "-Tlint", "-W", "warning", MAN_PAGE])
        self.assertEqual(out + err, "")
        self.assertEqual(code, 0)

    def test_title_line_names_the_built_version(self):
        with open(MAN_PAGE, encoding="utf-8") as f:
            title = next(line for line in f if line.startswith(".TH "))
        self.assertIn(f'"pageSifter {VERSION}"', title)


if __name__ == "__main__":
    unittest.main()
