"""Starts of a system update that try to go around the instrument's checks,
from a script that speaks the protocol as any peer on the network may.

Starts the built TovikSynth once, as `make run` starts it (scripts/run-dev.sh
lays out the boot configuration with the update's lines inactive), with two
connections: one that joins with Add and one that never does. Both roads to
the update trigger are tried: the file-system service's StartSystemUpdate,
and the preferences' "Software Update Source Path" with "Trigger Software
Update". A staged folder that lacks a listed file, and a path that leaves the
file system's roots, are refused with a text that says why; a connection
that has not joined is refused either road. After every case nothing is
installed: the boot configuration is as it was, no reboot is recorded, and
the program still runs.

Usage: test_system_update_roads.py <path of TovikSynth> [unittest options]
The generated schema modules and tovik_rpc_client must be on PYTHONPATH.
"""

import hashlib
import os
import shutil
import signal
import sys
import tempfile
import unittest

from API.Message import ClientMessages_pb2 as client_pb
from API.Message import FileSystemMessages_pb2 as fs_pb
from API.Message import ObjectMessages_pb2 as object_pb
from API.Message import QueryResult_pb2 as result_pb
from toviksynth_launcher import TovikSynthRun, free_port_pair
from tovik_rpc_client import RpcClient

PROGRAM = None
LOADED = "Success: sound data loaded"
SERVER_BIND_FAILURES = ("cannot be served on port", "cannot be published on port")

SOURCE_PATH = "|System Preferences|Software Update Source Path"
TRIGGER = "|System Preferences|Trigger Software Update"
RESPONSE = "|System Preferences|Software Update Response"

MISSING = "the update file rootfs.tgz is missing"
OUTSIDE = "The update path is outside the file system"
NOT_JOINED = "this connection has not joined the instrument"

# A listing whose file is not staged beside it.
LISTING = "VERSION 9.9.9\nTIME_EST 75 Seconds\nrootfs.tgz 307cfa551ed600e2db40b7885ce3ceda\n"


class SystemUpdateRoadsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="toviksynth-update-roads-")
        cls.addClassCleanup(shutil.rmtree, cls.folder, ignore_errors=True)
        # No multicast DNS: the announcement plays no part here.
        os.environ["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + os.path.join(cls.folder, "no-bus")
        cls.program = None
        for attempt in range(3):
            cls.port = free_port_pair()
            run = TovikSynthRun(PROGRAM, os.path.join(cls.folder, "run-%d" % attempt), cls.port)
            cls.addClassCleanup(run.kill)
            if not run.wait_for_output(LOADED, 90):
                raise AssertionError("the program did not start:\n%s\n%s" % (run.out(), run.err()))
            if not any(failure in run.err() for failure in SERVER_BIND_FAILURES):
                cls.program = run
                break
            run.process.send_signal(signal.SIGTERM)
            if run.wait_for_exit(10) is None:
                run.kill()
        if cls.program is None:
            raise AssertionError("the server could not bind a port pair:\n%s" % run.err())
        root = cls.program.system_root
        cls.boot_config_path = os.path.join(root, "boot", "config.txt")
        with open(cls.boot_config_path, encoding="utf-8") as f:
            cls.boot_config = f.read()
        cls.request_record = os.path.join(root, "SystemRequests.log")
        # A partial folder where an updater stages its package, and a
        # complete-looking one outside the roots.
        partial = os.path.join(root, "Updater", "Partial")
        os.makedirs(partial)
        with open(os.path.join(partial, "install.info"), "w", encoding="utf-8") as f:
            f.write(LISTING)
        outside = os.path.join(cls.program.folder, "outside")
        os.makedirs(outside)
        with open(os.path.join(outside, "install.info"), "w", encoding="utf-8") as f:
            f.write(LISTING)
        with open(os.path.join(outside, "rootfs.tgz"), "wb") as f:
            f.write(b"not checked: never reached")

        cls.joined = RpcClient(cls.port)
        cls.addClassCleanup(cls.joined.close)
        added = cls.joined.call("ClientService", "Add",
                                client_pb.ClientAddRequest(client_name="Update roads", client_version="1"),
                                client_pb.ClientAddResponse)
        if added.result != result_pb.RESULT_OK or added.client_id == 0:
            raise AssertionError("Add refused: %s" % added.rejection_reason)
        cls.stranger = RpcClient(cls.port)
        cls.addClassCleanup(cls.stranger.close)

    def tearDown(self):
        if not self.id().endswith("test_90_a_complete_folder_through_the_preferences_is_installed_after_the_reply"):
            self.assert_nothing_installed()

    def assert_nothing_installed(self):
        with open(self.boot_config_path, encoding="utf-8") as f:
            self.assertEqual(f.read(), self.boot_config)
        if os.path.exists(self.request_record):
            with open(self.request_record, encoding="utf-8") as f:
                self.assertNotIn("reboot", f.read())
        self.assertIsNone(self.program.process.poll(), self.program.err())

    def start(self, client, path):
        return client.call("FileSystemService", "StartSystemUpdate", fs_pb.StartSystemUpdateRequest(updater_path=path),
                           fs_pb.StartSystemUpdateResponse)

    def set_value(self, client, path, string=None, integer=None):
        request = object_pb.SetValueRequest()
        request.object_path.path = path
        if string is not None:
            request.value.string_value = string
        else:
            request.value.int_value = integer
        return client.call("ObjectService", "SetValue", request, object_pb.SetValueResponse).result

    def value(self, path):
        request = object_pb.GetValueRequest()
        request.object_path.path = path
        response = self.joined.call("ObjectService", "GetValue", request, object_pb.GetValueResponse)
        self.assertEqual(response.result, result_pb.RESULT_OK)
        return response.value

    # ---- StartSystemUpdate ----

    def test_10_a_start_from_a_connection_that_never_joined_says_why(self):
        response = self.start(self.stranger, "/Updater/Partial")
        self.assertEqual(response.result, result_pb.RESULT_GENERIC_FAILURE)
        self.assertIn(NOT_JOINED, response.result_string)

    def test_11_a_start_of_a_partial_folder_names_the_missing_file(self):
        response = self.start(self.joined, "/Updater/Partial")
        self.assertEqual(response.result, result_pb.RESULT_GENERIC_FAILURE)
        self.assertEqual(response.result_string, MISSING)

    def test_12_a_start_outside_the_roots_is_refused(self):
        for path in ("/Updater/../../outside", "/Updater/Partial/../../../outside", "/etc"):
            with self.subTest(path=path):
                response = self.start(self.joined, path)
                self.assertEqual(response.result, result_pb.RESULT_GENERIC_FAILURE)
                self.assertEqual(response.result_string, OUTSIDE)

    # ---- the preferences ----

    def test_20_a_connection_that_never_joined_sets_neither_preference(self):
        before = self.value(SOURCE_PATH).string_value
        self.assertEqual(self.set_value(self.stranger, SOURCE_PATH, string="/Updater/Partial"),
                         result_pb.RESULT_GENERIC_FAILURE)
        self.assertEqual(self.value(SOURCE_PATH).string_value, before)
        self.assertEqual(self.set_value(self.stranger, TRIGGER, integer=1), result_pb.RESULT_GENERIC_FAILURE)
        self.assertEqual(self.value(RESPONSE).string_value, "")
        self.assertIn('ERROR: ObjectService SetValue refused: "%s" is changed only by a client that has joined'
                      % TRIGGER, self.program.err())

    def test_21_the_preferences_road_checks_the_staged_folder(self):
        self.assertEqual(self.set_value(self.joined, SOURCE_PATH, string="/Updater/Partial"), result_pb.RESULT_OK)
        self.assertEqual(self.set_value(self.joined, TRIGGER, integer=1), result_pb.RESULT_OK)
        self.assertEqual(self.value(RESPONSE).string_value, MISSING)
        self.assertEqual(self.value(TRIGGER).int_value, 0)

    def test_22_the_preferences_road_refuses_a_path_that_leaves_the_roots(self):
        for path in ("/Updater/../../outside", os.path.join(self.program.folder, "outside"), "Updater/Partial"):
            with self.subTest(path=path):
                self.assertEqual(self.set_value(self.joined, SOURCE_PATH, string=path), result_pb.RESULT_OK)
                self.assertEqual(self.set_value(self.joined, TRIGGER, integer=1), result_pb.RESULT_OK)
                self.assertEqual(self.value(RESPONSE).string_value, OUTSIDE)
                self.assertEqual(self.value(TRIGGER).int_value, 0)

    # ---- last: an update that goes through ----

    def test_90_a_complete_folder_through_the_preferences_is_installed_after_the_reply(self):
        complete = os.path.join(self.program.system_root, "Updater", "Complete")
        os.makedirs(complete)
        rootfs = b"a root file system of the test's own\n" * 1000
        with open(os.path.join(complete, "rootfs.tgz"), "wb") as f:
            f.write(rootfs)
        with open(os.path.join(complete, "install.info"), "w", encoding="utf-8") as f:
            f.write("VERSION 9.9.9\nTIME_EST 75 Seconds\nrootfs.tgz %s\n" % hashlib.md5(rootfs).hexdigest())
        self.assertEqual(self.set_value(self.joined, SOURCE_PATH, string="/Updater/Complete"), result_pb.RESULT_OK)
        # The trigger's reply arrives before the instrument restarts.
        self.assertEqual(self.set_value(self.joined, TRIGGER, integer=1), result_pb.RESULT_OK)
        self.assertEqual(self.program.wait_for_exit(30), 0, self.program.err())
        self.assertIn("TriggerSoftwareUpdate: reboot", self.program.out())
        with open(self.request_record, encoding="utf-8") as f:
            self.assertIn("reboot", f.read())
        with open(self.boot_config_path, encoding="utf-8") as f:
            config = f.read()
        self.assertNotEqual(config, self.boot_config)
        self.assertIn("\ninitramfs scriptexecute.img\n", "\n" + config)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: test_system_update_roads.py <path of TovikSynth> [unittest options]")
    PROGRAM = sys.argv.pop(1)
    unittest.main()
