"""A system bus and an avahi-daemon of a test's own, and avahi-browse beside them.

The same environment as the C++ tests' (tests/TestSupport/AvahiTestEnvironment.h),
with the same configuration files: a dbus-daemon on a socket in a folder of this
process, named by DBUS_SYSTEM_BUS_ADDRESS for the programs the test runs, and an
avahi-daemon in a network and mount namespace of its own (unshare), whose
loopback interface with the multicast flag set is the only network it reaches.
Making the namespaces needs root; `make` says why not when it cannot.
"""

import ctypes
import os
import shutil
import signal
import subprocess
import tempfile
import time

CONFIG_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "TestSupport",
                                           "Avahi"))
PROGRAMS = ("dbus-daemon", "avahi-daemon", "avahi-browse", "unshare", "ip")
WAIT_TIMEOUT = 20.0


def _die_with_parent():
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def _search_path():
    return os.environ.get("PATH", "/usr/bin:/bin") + ":/usr/sbin:/sbin"


def _unescape(text):
    """avahi-browse writes some characters of a name as \\DDD (decimal)."""
    result = []
    i = 0
    while i < len(text):
        if text[i] == "\\" and text[i + 1:i + 4].isdigit() and len(text[i + 1:i + 4]) == 3:
            result.append(chr(int(text[i + 1:i + 4])))
            i += 4
        elif text[i] == "\\" and i + 1 < len(text):
            result.append(text[i + 1])
            i += 2
        else:
            result.append(text[i])
            i += 1
    return "".join(result)


class AvahiTestEnvironment:
    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="quorvane-avahi-py-")
        self.bus_address = "unix:path=" + os.path.join(self.folder, "bus")
        self.env = dict(os.environ, PATH=_search_path(), DBUS_SYSTEM_BUS_ADDRESS=self.bus_address)
        self.bus = None
        self.daemon = None

    @classmethod
    def make(cls):
        """(environment, None) with bus and daemon running, or (None, why not)."""
        for program in PROGRAMS:
            if shutil.which(program, path=_search_path()) is None:
                return None, "%s is not installed (Debian: dbus, avahi-daemon, avahi-utils, util-linux, iproute2)" % (
                    program)
        if os.geteuid() != 0:
            return None, "the test daemon's network namespace needs root"
        environment = cls()
        why_not = environment._start_bus() or environment._start_daemon()
        if why_not:
            environment.stop()
            return None, why_not
        return environment, None

    def _spawn(self, arguments, log_name):
        log = open(os.path.join(self.folder, log_name), "wb")
        try:
            return subprocess.Popen(arguments, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                    env=self.env, preexec_fn=_die_with_parent, close_fds=True)
        finally:
            log.close()

    def _log(self, log_name):
        with open(os.path.join(self.folder, log_name), encoding="utf-8", errors="replace") as f:
            return f.read()

    def _wait_for_log(self, process, log_name, text):
        deadline = time.monotonic() + WAIT_TIMEOUT
        while time.monotonic() < deadline:
            if text in self._log(log_name):
                return True
            if process.poll() is not None:
                return text in self._log(log_name)
            time.sleep(0.02)
        return False

    def _start_bus(self):
        self.bus = self._spawn(["dbus-daemon", "--config-file=" + os.path.join(CONFIG_DIR, "system-bus.conf"),
                                "--address=" + self.bus_address, "--nofork", "--nopidfile", "--print-address=1"],
                               "dbus-daemon.log")
        if not self._wait_for_log(self.bus, "dbus-daemon.log", "unix:path="):
            return "no system bus can be started: " + self._log("dbus-daemon.log")
        return None

    def _start_daemon(self):
        script = ("ip link set lo up && ip link set lo multicast on && mount -t tmpfs tmpfs /run && "
                  "exec avahi-daemon --no-drop-root --no-chroot --no-rlimits -f '%s'"
                  % os.path.join(CONFIG_DIR, "avahi-daemon.conf"))
        self.daemon = self._spawn(["unshare", "--net", "--mount", "sh", "-c", script], "avahi-daemon.log")
        if not self._wait_for_log(self.daemon, "avahi-daemon.log", "Server startup complete"):
            return "avahi-daemon did not start in a network namespace of its own: " + self._log("avahi-daemon.log")
        return None

    def browse(self, service_type):
        """[(name, type, port)] that `avahi-browse -rtp` resolves now."""
        run = subprocess.run(["avahi-browse", "-rtp", service_type], stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env, timeout=WAIT_TIMEOUT)
        services = []
        for line in run.stdout.decode("utf-8", errors="replace").splitlines():
            fields = line.split(";")
            if len(fields) >= 9 and fields[0] == "=":
                service = (_unescape(fields[3]), fields[4], int(fields[8]))
                if service not in services:
                    services.append(service)
        return services

    def browse_until(self, service_type, holds):
        """Browses until `holds` is true of what is found, or the wait ends; what was found last."""
        deadline = time.monotonic() + WAIT_TIMEOUT
        found = self.browse(service_type)
        while not holds(found) and time.monotonic() < deadline:
            time.sleep(0.1)
            found = self.browse(service_type)
        return found

    def stop(self):
        for process in (self.daemon, self.bus):
            if process is not None and process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.daemon = self.bus = None
        shutil.rmtree(self.folder, ignore_errors=True)
