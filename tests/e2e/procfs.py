"""What Linux's /proc tells of processes, for the end-to-end tests and the
benchmarks: the table of processes, and one process's command line,
environment, open files, start time and memory.

A process can end between two reads: each reader gives None (or 0 for a
size) for one that is gone or that it may not read, and processes() leaves
such a one out."""
import collections
import os

Process = collections.namedtuple("Process", "pid ppid group state")


def _stat_fields(pid):
    """The fields of /proc/PID/stat after the command name (which may hold any byte): the state first."""
    with open(f"/proc/{pid}/stat", "rb") as f:
        return f.read().rsplit(b")", 1)[1].split()


def processes():
    """Every process: pid, parent pid, process group and state (b"R", b"S", b"Z", ...)."""
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            fields = _stat_fields(name)
        except OSError:
            continue
        yield Process(int(name), int(fields[1]), int(fields[2]), fields[0])


def in_groups_led_by_children(parent):
    """Pids of the processes in the process groups that children of `parent` lead."""
    table = list(processes())
    groups = {p.pid for p in table if p.ppid == parent and p.group == p.pid}
    return [p.pid for p in table if p.group in groups]


def command_line(pid):
    """The process's arguments joined by spaces, or None."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace")
    except OSError:
        return None


def environment(pid):
    """The process's environment as its raw NAME=value entries, or None."""
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            return f.read().split(b"\0")
    except OSError:
        return None


def open_files(pid):
    """{descriptor: what it names} of the process's open descriptors, or None."""
    folder = f"/proc/{pid}/fd"
    try:
        names = os.listdir(folder)
    except OSError:
        return None
    found = {}
    for fd in names:
        try:
            found[fd] = os.readlink(os.path.join(folder, fd))
        except OSError:
            pass  # closed since the listing
    return found


def start_time(pid):
    """When the process started, in clock ticks since boot: with the pid, it names one process for good."""
    return int(_stat_fields(pid)[19])


def status_kib(pid, field):
    """A size from /proc/PID/status ("VmRSS", "VmHWM", ...) in KiB, 0 when unknown."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def pss_kib(pid):
    """The process's proportional set size in KiB (its share of the pages it shares), 0 when unknown."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0
