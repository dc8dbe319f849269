"""cpack -G DEB makes the program's package and the libraries' -dev package
in a scratch folder; their fields are what apt needs, and the program runs
from the unpacked tree. Nothing is installed on the machine."""
import os
import subprocess
import unittest

from scratch import build_tree_untouched, environment_without_display, fresh_folder, run_checked

BUILD = os.environ["PAGESIFTER_BUILD_DIR"]
SCRATCH = os.environ["PAGESIFTER_SCRATCH"]
CPACK = os.environ["PAGESIFTER_CPACK"]
VERSION = os.environ["PAGESIFTER_VERSION"]


def control_fields(deb):
    """The package's control fields; a continued field keeps its lines."""
    fields, name = {}, None
    for line in run_checked(["dpkg-deb", "-I", deb, "control"]).decode().splitlines():
        if line.startswith(" ") and name:
            fields[name] += "\n" + line[1:]
        elif ":" in line:
            name, value = line.split(":", 1)
            fields[name] = value.strip()
    return fields


def contents(deb):
    """The regular files the package unpacks, as paths without the leading ./"""
    lines = run_checked(["dpkg-deb", "-c", deb]).decode().splitlines()
    return {line.split(maxsplit=5)[5][2:] for line in lines if line.startswith("-")}


class DebianPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        fresh_folder(SCRATCH)
        out = os.path.join(SCRATCH, "packages")
        with build_tree_untouched(BUILD):
            run_checked([CPACK, "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
                         "-B", out], cwd=SCRATCH)
        debs = [os.path.join(out, name) for name in os.listdir(out) if name.endswith(".deb")]
        cls.debs = {control_fields(deb)["Package"]: deb for deb in debs}

    def test_program_package_fields(self):
        fields = control_fields(self.debs["pagesifter"])
        architecture = run_checked(["dpkg", "--print-architecture"]).decode().strip()
        self.assertEqual(fields["Version"].split("-")[0], VERSION)
        self.assertEqual(fields["Architecture"], architecture)
        self.assertEqual(fields["Section"], "web")
        self.assertRegex(fields["Maintainer"], r"^\S.* <\S+@\S+>$")
        summary, *long_description = fields["Description"].split("\n")
        self.assertTrue(summary and long_description, fields["Description"])
        depends = [entry.strip() for entry in fields["Depends"].split(",")]
        self.assertIn("chromium-headless-shell | chromium", depends)
        for library in ("libc6", "libstdc++6", "libx11-6", "libxtst6", "libpoppler-cpp0v5"):
            self.assertTrue(any(entry.split(" ")[0] == library for entry in depends),
                            f"{library} missing from Depends: {fields['Depends']}")

    def test_development_package_fields(self):
        fields = control_fields(self.debs["pagesifter-dev"])
        self.assertEqual(fields["Version"].split("-")[0], VERSION)
        depends = [entry.strip() for entry in fields["Depends"].split(",")]
        self.assertEqual(sorted(depends), ["libx11-dev", "libxtst-dev"])

    def test_each_package_holds_its_own_files(self):
        cases = {
            # The embedded main-content extractor's licence goes with the
            # program, and so does its PDF reader.
            "pagesifter": {"usr/bin/pageSifter", "usr/share/man/man1/pageSifter.1",
                           "usr/share/doc/pagesifter/readability-LICENSE.md",
                           "usr/libexec/pageSifter/pagesifter-pdf"},
            "pagesifter-dev": {"usr/include/pageSifter/KelTextHandler1.h",
                               "usr/include/pageSifter/Sendkeys.h",
                               "usr/lib/pageSifter/libKelTextHandler1.a",
                               "usr/lib/pageSifter/libSendkeys.a",
                               "usr/lib/cmake/pageSifter/pageSifterConfig.cmake"},
        }
        for package, wanted in cases.items():
            with self.subTest(package=package):
                files = contents(self.debs[package])
                self.assertLessEqual(wanted, files)
        # The program's package is the program, its reader and its page, nothing of the libraries.
        self.assertEqual(contents(self.debs["pagesifter"]), cases["pagesifter"])

    def test_unpacked_program_prints_a_local_page(self):
        root = fresh_folder(os.path.join(SCRATCH, "root"))
        run_checked(["dpkg-deb", "-x", self.debs["pagesifter"], root])
        tmp = fresh_folder(os.path.join(SCRATCH, "tmp"))
        page = os.path.join(SCRATCH, "hello.html")
        with open(page, "w", encoding="utf-8") as f:
            f.write("<h1>Hello</h1><p>from the package</p>")
        result = subprocess.run([os.path.join(root, "usr", "bin", "pageSifter"), page],
                                capture_output=True, timeout=60,
                                env=environment_without_display(LC_ALL="C.UTF-8", TMPDIR=tmp))
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, b"Hello\r\n\r\nfrom the package\r\n\r\n", b""))
        self.assertEqual(os.listdir(tmp), [], "the run left files in TMPDIR")


if __name__ == "__main__":
    unittest.main()
