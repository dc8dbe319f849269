"""What the install tests share: scratch folders, a guard for the files an
install run writes into the build tree, and running a command that must work."""
import contextlib
import os
import shutil
import subprocess


def fresh_folder(path):
    """An empty folder at `path`; whatever an earlier run left there goes.
    A test's last results stay for a look until its next run."""
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


@contextlib.contextmanager
def build_tree_untouched(build_dir):
    """cmake --install and cpack both write their list of installed files to
    install_manifest*.txt at the top of the build tree. A test's install into
    a scratch folder must not replace the list of a real install from the same
    build, so those files are put back as they were."""
    def manifests():
        return {name for name in os.listdir(build_dir) if name.startswith("install_manifest")}

    saved = {}
    for name in manifests():
        with open(os.path.join(build_dir, name), "rb") as f:
            saved[name] = f.read()
    try:
        yield
    finally:
        for name in manifests() - saved.keys():
            os.remove(os.path.join(build_dir, name))
        for name, data in saved.items():
            with open(os.path.join(build_dir, name), "wb") as f:
                f.write(data)


def run_checked(command, timeout=300, **kwargs):
    """Runs `command` to its end; a failure raises with everything it printed."""
    result = subprocess.run(command, capture_output=True, timeout=timeout, **kwargs)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(command)} exited with {result.returncode}:\n"
                             + result.stdout.decode(errors="replace")
                             + result.stderr.decode(errors="replace"))
    return result.stdout


def environment_without_display(**settings):
    """The test's environment with no X display and the given variables set."""
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    env.update(settings)
    return env
