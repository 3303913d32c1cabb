"""The RPC server end to end, seen from a Python client.

Starts the built TovikSynth once, with a system root and a port pair of its
own (emulated micro-controllers, no sound card), and talks to it over TCP on
loopback. The tests run in name order against that one run: the client is
refused Quit before it joins, joins, and finally quits the program.

Usage: test_server_end_to_end.py <path of TovikSynth> [unittest options]
The generated schema modules and tovik_rpc_client must be on PYTHONPATH.
"""

import os
import shutil
import signal
import sys
import tempfile
import time
import unittest

from google.protobuf.message import DecodeError

from API.Message import ClientMessages_pb2 as client_pb
from API.Message import FileSystemMessages_pb2 as fs_pb
from API.Message import ObjectMessages_pb2 as object_pb
from API.Message import QueryResult_pb2 as result_pb
from API.Message import SoundLibraryMessages_pb2 as library_pb
from Products.Common.MainLib import CommonProductMessages_pb2 as product_pb
from rpcz.proto import rpcz_pb2
from avahi_test_environment import AvahiTestEnvironment
from toviksynth_launcher import TovikSynthRun, free_port_pair
from tovik_rpc_client import Header, NotificationSubscriber, RpcClient, RpcError, kind_of
import sound_library_files as library_files

PROGRAM = None
RUNNING = "Loading Sound Data"
# What the server prints when it cannot bind its ports.
SERVER_BIND_FAILURES = ("cannot be served on port", "cannot be published on port")


def strings_of(message):
    """Every string held in a message, at any depth."""
    for field, value in message.ListFields():
        values = value if field.label == field.LABEL_REPEATED else [value]
        for item in values:
            if field.type == field.TYPE_MESSAGE:
                yield from strings_of(item)
            elif field.type == field.TYPE_STRING:
                yield item


class ProgramRun(TovikSynthRun):
    """One run of the program with its output in files below `root`, the
    data root as the test lays it out."""

    def __init__(self, root, port):
        super().__init__(PROGRAM, root, port, test_data=False)


class ServerEndToEndTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Class cleanups run even when this set-up fails, last added first.
        cls.root = tempfile.mkdtemp(prefix="toviksynth-pyclient-")
        cls.addClassCleanup(shutil.rmtree, cls.root, ignore_errors=True)
        # The program announces itself through a bus and an avahi-daemon of
        # the test's own, where they can be had; they go after the program.
        cls.avahi, cls.avahi_why_not = AvahiTestEnvironment.make()
        if cls.avahi is not None:
            cls.addClassCleanup(cls.avahi.stop)
            os.environ["DBUS_SYSTEM_BUS_ADDRESS"] = cls.avahi.bus_address
        cls.program = None
        # A port taken between the probe and the program's bind: try again,
        # in a fresh system root (the first run may still hold its lock).
        for attempt in range(3):
            cls.port = free_port_pair()
            root = os.path.join(cls.root, "run-%d" % attempt)
            os.makedirs(root)
            library_files.lay_out_collection(os.path.join(root, "system"))
            run = ProgramRun(root, cls.port)
            cls.addClassCleanup(run.kill)
            started = run.wait_for_output(RUNNING)
            if not started:
                raise AssertionError("the program did not start:\n%s\n%s" % (run.out(), run.err()))
            if not any(failure in run.err() for failure in SERVER_BIND_FAILURES):
                cls.program = run
                break
            run.process.send_signal(signal.SIGTERM)
            if run.wait_for_exit(10) is None:
                run.kill()
        if cls.program is None:
            raise AssertionError("the server could not bind a port pair:\n%s" % run.err())
        cls.subscriber = NotificationSubscriber(cls.port)
        cls.addClassCleanup(cls.subscriber.close)
        # Subscribed once a heartbeat arrives.
        if cls.subscriber.wait_for(lambda m: kind_of(m) == "server_ping", 10.0) is None:
            raise AssertionError("no server_ping on the notification stream:\n%s" % cls.program.err())
        cls.client = RpcClient(cls.port)
        cls.addClassCleanup(cls.client.close)

    def call(self, service, method, request, response_type):
        return self.client.call(service, method, request, response_type)

    def call_checked_utf8(self, service, method, request, response_type):
        """The response, parsed from the raw reply so that text which is not
        valid UTF-8 fails the test instead of the client."""
        header = rpcz_pb2.rpc_request_header(service=service, method=method).SerializeToString()
        reply, payload = self.client.call_raw(header, request.SerializeToString())
        self.assertEqual(reply.status, Header.OK, reply.error)
        response = response_type()
        try:
            response.ParseFromString(payload)
        except DecodeError as error:
            self.fail("%s.%s: the response does not parse (%s): %r" % (service, method, error, payload))
        for text in strings_of(response):
            text.encode("utf-8", errors="strict")
        return response

    # ---- identity and joining ----

    def test_01_identify_server_names_the_api(self):
        identity = self.call("ClientService", "IdentifyServer", client_pb.ClientIdentifyServerRequest(),
                             client_pb.ClientIdentifyServerResponse)
        self.assertEqual(identity.result, result_pb.RESULT_OK)
        self.assertEqual(identity.api_name, "Quorvane Development")
        self.assertEqual(identity.api_version, 1)

    def test_02_quit_before_add_is_refused(self):
        quit_response = self.call("ClientService", "Quit", client_pb.ServerQuitRequest(),
                                  client_pb.ServerQuitResponse)
        self.assertEqual(quit_response.result, result_pb.RESULT_GENERIC_FAILURE)
        self.assertIsNone(self.program.process.poll())

    def test_03_add_gives_a_client_id(self):
        request = client_pb.ClientAddRequest(client_name="Python Client", client_version="1")
        added = self.call("ClientService", "Add", request, client_pb.ClientAddResponse)
        self.assertEqual(added.result, result_pb.RESULT_OK)
        self.assertNotEqual(added.client_id, 0, added.rejection_reason)

    # ---- objects ----

    def test_10_progress_is_found_by_path(self):
        request = object_pb.GetDigestRequest()
        request.object_path.path = "|Progress"
        digest = self.call("ObjectService", "GetDigest", request, object_pb.GetDigestResponse)
        self.assertEqual(digest.result, result_pb.RESULT_OK)
        self.assertEqual(digest.name, "Progress")
        self.assertEqual(digest.full_path, "|Progress")
        self.assertNotEqual(digest.object_id, 0)

        # The same object by its id.
        by_id = object_pb.GetNameRequest()
        by_id.object_path.id = digest.object_id
        name = self.call("ObjectService", "GetName", by_id, object_pb.GetNameResponse)
        self.assertEqual(name.result, result_pb.RESULT_OK)
        self.assertEqual(name.name, "Progress")

    def test_11_an_unknown_path_names_no_object(self):
        request = object_pb.GetDigestRequest()
        request.object_path.path = "|No Such Object"
        digest = self.call("ObjectService", "GetDigest", request, object_pb.GetDigestResponse)
        self.assertEqual(digest.result, result_pb.RESULT_NO_OBJECT)

    # ---- files ----

    def test_20_root_paths_and_listings_are_valid_utf8(self):
        root = self.call_checked_utf8("FileSystemService", "GetRootPath", fs_pb.GetRootPathRequest(),
                                      fs_pb.GetRootPathResponse)
        self.assertEqual(root.result, result_pb.RESULT_OK)
        self.assertTrue(root.root_path.startswith("/"), root.root_path)
        self.assertFalse(root.root_path.endswith("/"), root.root_path)
        external = self.call_checked_utf8("FileSystemService", "GetExternalRootPath", fs_pb.GetRootPathRequest(),
                                          fs_pb.GetRootPathResponse)
        self.assertEqual(external.result, result_pb.RESULT_OK)
        self.assertEqual(external.root_path, root.root_path + "/External")

        # A folder of ours with a plain file, a nested file and a name that is
        # not UTF-8.
        folder = root.root_path + "/Python Client"
        os.makedirs(os.path.join(folder, "Nested"), exist_ok=True)
        with open(os.path.join(folder, "plain.txt"), "wb") as f:
            f.write(b"12345")
        with open(os.path.join(folder, "Nested", "inner.bin"), "wb") as f:
            f.write(b"\0" * 3)
        with open(os.path.join(os.fsencode(folder), b"odd-\xff\xfe-name.txt"), "wb") as f:
            f.write(b"x")

        for recurse in (False, True):
            with self.subTest(recurse=recurse):
                listing = self.call_checked_utf8(
                    "FileSystemService", "GetFileList",
                    fs_pb.GetFileListRequest(folder_path=folder, recurse_directories=recurse),
                    fs_pb.GetFileListResponse)
                self.assertEqual(listing.result, result_pb.RESULT_OK)
                nodes = {node.name: node for node in listing.file_node}
                self.assertIn(folder + "/plain.txt", nodes)
                self.assertEqual(nodes[folder + "/plain.txt"].size_bytes, 5)
                self.assertFalse(nodes[folder + "/plain.txt"].is_folder)
                self.assertTrue(nodes[folder + "/Nested"].is_folder)
                inner = [child.name for child in nodes[folder + "/Nested"].child_node]
                self.assertEqual(inner, [folder + "/Nested/inner.bin"] if recurse else [])
                # The odd name is listed in a valid form, not dropped.
                odd = [name for name in nodes if name.startswith(folder + "/odd-") and name.endswith("-name.txt")]
                self.assertEqual(len(odd), 1, sorted(nodes))
                self.assertEqual(len(nodes), 3, sorted(nodes))

        whole = self.call_checked_utf8("FileSystemService", "GetFileList",
                                       fs_pb.GetFileListRequest(folder_path=root.root_path, recurse_directories=True),
                                       fs_pb.GetFileListResponse)
        self.assertEqual(whole.result, result_pb.RESULT_OK)

    # ---- errors of the RPC layer ----

    def test_30_bad_requests_get_the_layers_errors(self):
        valid_payload = object_pb.HasValueRequest().SerializeToString()
        cases = [
            # (what, header bytes, payload bytes, application error, error text or None)
            ("method the service leaves to its base",
             rpcz_pb2.rpc_request_header(service="ObjectService", method="HasValue").SerializeToString(),
             valid_payload, Header.METHOD_NOT_IMPLEMENTED, "Method HasValue() not implemented."),
            ("method the service does not have",
             rpcz_pb2.rpc_request_header(service="ClientService", method="NoSuchMethod").SerializeToString(),
             b"", Header.NO_SUCH_METHOD, None),
            ("service that is not registered",
             rpcz_pb2.rpc_request_header(service="NoSuchService", method="Add").SerializeToString(),
             b"", Header.NO_SUCH_SERVICE, None),
            ("payload that does not parse",
             rpcz_pb2.rpc_request_header(service="ClientService", method="Add").SerializeToString(),
             b"\x0a\x05ab", Header.INVALID_MESSAGE, None),
            ("header with a truncated varint", b"\x08\x80", b"", Header.INVALID_HEADER, None),
            ("header with a truncated length", b"\x1a\x05Cli", b"", Header.INVALID_HEADER, None),
        ]
        for what, header, payload, code, text in cases:
            with self.subTest(what):
                reply, reply_payload = self.client.call_raw(header, payload)
                self.assertEqual(reply.status, Header.APPLICATION_ERROR)
                self.assertEqual(reply.application_error, code)
                if text is not None:
                    self.assertEqual(reply.error, text)
                self.assertEqual(reply_payload, b"")

        # The server goes on serving.
        self.test_01_identify_server_names_the_api()

    def test_31_call_raises_the_application_error(self):
        with self.assertRaises(RpcError) as raised:
            self.call("ObjectService", "HasValue", object_pb.HasValueRequest(), object_pb.HasValueResponse)
        self.assertEqual(raised.exception.application_error, Header.METHOD_NOT_IMPLEMENTED)
        self.assertEqual(raised.exception.error, "Method HasValue() not implemented.")

    # ---- notifications ----

    def test_40_checkpoint_is_published_with_the_replys_id(self):
        ids = []
        for _ in range(2):
            checkpoint = self.call("ClientService", "Checkpoint", client_pb.CheckpointRequest(),
                                   client_pb.CheckpointResponse)
            self.assertEqual(checkpoint.result, result_pb.RESULT_OK)
            # The notification and the reply travel on two connections: either
            # may arrive first, so the stream is read after the reply.
            published = self.subscriber.wait_for(
                lambda m: kind_of(m) == "checkpoint" and m.checkpoint.checkpoint_id == checkpoint.checkpoint_id,
                5.0)
            self.assertIsNotNone(published, "no checkpoint %d published" % checkpoint.checkpoint_id)
            ids.append(checkpoint.checkpoint_id)
        self.assertNotEqual(ids[0], ids[1])

    def test_41_heartbeat_arrives_within_three_seconds(self):
        self.subscriber.wait_for(lambda m: kind_of(m) == "server_ping", 3.0)
        start = time.monotonic()
        ping = self.subscriber.wait_for(lambda m: kind_of(m) == "server_ping", 3.0)
        self.assertIsNotNone(ping, "no server_ping within 3 s")
        self.assertLess(time.monotonic() - start, 3.0)

    # ---- the multicast DNS announcement ----

    def test_50_avahi_browse_finds_the_program_under_its_server_name(self):
        if self.avahi is None:
            self.skipTest("no Avahi daemon for the announcement: " + self.avahi_why_not)
        name = "Python Client Keys %d" % os.getpid()
        request = object_pb.SetValueRequest()
        request.object_path.path = "|System Preferences|Server Name"
        request.value.string_value = name
        response = self.call("ObjectService", "SetValue", request, object_pb.SetValueResponse)
        self.assertEqual(response.result, result_pb.RESULT_OK)
        # Announced once the name has settled, with the request port.
        expected = (name, "_zarn-synth._tcp", self.port)
        found = self.avahi.browse_until("_zarn-synth._tcp", lambda services: expected in services)
        self.assertIn(expected, found, self.program.err())

    # ---- the sound library ----

    def library(self, method, request, response_type):
        return self.call("SoundLibraryService", method, request, response_type)

    def library_rows(self, query):
        database = library_files.database_file(os.path.join(os.path.dirname(self.program.out_path), "system"))
        return library_files.sqlite_rows(database, query)

    def test_60_import_folder_publishes_added_sounds_and_then_the_view(self):
        cls = type(self)
        created = self.library("CreateView", library_pb.CreateViewRequest(), library_pb.CreateViewResponse)
        self.assertEqual(created.result, result_pb.RESULT_OK)
        self.assertNotEqual(created.view_id, 0)
        cls.view_id = created.view_id
        count = self.library("CountResults", library_pb.CountResultsRequest(view_id=cls.view_id),
                             library_pb.CountResultsResponse)
        cls.count_before = count.count

        root = self.call("FileSystemService", "GetRootPath", fs_pb.GetRootPathRequest(), fs_pb.GetRootPathResponse)
        folder = root.root_path + "/External/Python Library"
        cls.sounds = {"Python Keys": library_files.new_uuid(), "Python Pads": library_files.new_uuid()}
        library_files.write_import_folder(
            folder, [(name.replace(" ", "_") + ".Program", "Program", uuid, name) for name, uuid in cls.sounds.items()])
        imported = self.library("ImportFolder", library_pb.ImportFolderRequest(path=folder),
                                library_pb.ImportFolderResponse)
        self.assertEqual(imported.result, result_pb.RESULT_OK, self.program.err())
        self.assertEqual(imported.num_records_imported, 2, self.program.err())
        self.assertEqual(imported.num_sound_lists_imported, 0)

        # The added sounds first, then the view's own notification.
        added = self.subscriber.wait_for(lambda m: kind_of(m) == "sound_library_sound_added", 5.0)
        self.assertIsNotNone(added, "no sound_library_sound_added")
        self.assertEqual(added.object_id, 1)
        updated = self.subscriber.wait_for(lambda m: kind_of(m) == "sound_database_view_updated", 5.0)
        self.assertIsNotNone(updated, "no sound_database_view_updated after the import")
        self.assertEqual(updated.object_id, cls.view_id)

        rows = self.library_rows("SELECT ID, Name FROM %s WHERE Name LIKE 'Python %%' ORDER BY Name"
                                 % library_files.TABLE)
        self.assertEqual([name for _, name in rows], ["Python Keys", "Python Pads"])
        cls.row_ids = {name: int(row_id) for row_id, name in rows}
        ranges = list(added.sound_library_sound_added.id_range)
        for row_id in cls.row_ids.values():
            self.assertTrue(any(ranges[i] <= row_id < ranges[i + 1] for i in range(0, len(ranges) - 1, 2)), ranges)

    def test_61_the_view_counts_reads_and_translates(self):
        view = self.view_id
        count = self.library("CountResults", library_pb.CountResultsRequest(view_id=view),
                             library_pb.CountResultsResponse)
        self.assertEqual(count.count, self.count_before + 2)
        records = self.library("ReadRecords", library_pb.ReadRecordsRequest(view_id=view, offset=0, limit=1000),
                               library_pb.ReadRecordsResponse)
        self.assertEqual(records.result, result_pb.RESULT_OK)
        self.assertEqual(len(records.record), count.count)
        names = [record.info.name for record in records.record]
        self.assertIn("Python Keys", names)
        past = self.library("ReadRecords", library_pb.ReadRecordsRequest(view_id=view, offset=count.count, limit=5),
                            library_pb.ReadRecordsResponse)
        self.assertEqual((past.result, len(past.record)), (result_pb.RESULT_OK, 0))

        keys = self.row_ids["Python Keys"]
        index = self.library("GetIndexOfRowID", library_pb.GetIndexOfRowIDRequest(view_id=view, row_id=[keys, keys + 1]),
                             library_pb.GetIndexOfRowIDResponse)
        self.assertEqual(len(index.index), 2)
        position = index.index[0]
        self.assertEqual(names[position], "Python Keys")
        row = self.library("GetRowIDOfIndex",
                           library_pb.GetRowIDOfIndexRequest(view_id=view, index=[position, position + 1]),
                           library_pb.GetRowIDOfIndexResponse)
        self.assertEqual(list(row.row_id), [keys, keys + 1])
        vector = self.library("GetRowIDVectorOfIndex",
                              library_pb.GetRowIDVectorOfIndexRequest(view_id=view, index=[0, 2 ** 31 - 1]),
                              library_pb.GetRowIDVectorOfIndexResponse)
        self.assertEqual(len(vector.row_id), count.count, "the index set is cut to the view")

    def test_62_read_record_by_uuid(self):
        uuid = self.sounds["Python Pads"]
        record = self.library("ReadRecord", library_pb.ReadRecordRequest(uuid=uuid), library_pb.ReadRecordResponse)
        self.assertEqual(record.result, result_pb.RESULT_OK)
        self.assertEqual(record.record.info.name, "Python Pads")
        self.assertEqual(record.record.id, self.row_ids["Python Pads"])
        wrong = self.library("ReadRecord", library_pb.ReadRecordRequest(uuid=uuid[:15]), library_pb.ReadRecordResponse)
        self.assertEqual(wrong.result, result_pb.RESULT_WRONG_PARAMETER)

    def test_68_an_imported_program_is_found_in_the_programs_pool(self):
        # A program of its own defaults (a message of the current version,
        # with only its name) is loaded from its row into the context's pool.
        root = self.call("FileSystemService", "GetRootPath", fs_pb.GetRootPathRequest(), fs_pb.GetRootPathResponse)
        folder = root.root_path + "/External/Python Pool"
        library_files.write_import_folder(
            folder, [("Python_Pool.Program", "Program", library_files.new_uuid(), "Python Pool", b"\x0a\x0bPython Pool", 2)])
        imported = self.library("ImportFolder", library_pb.ImportFolderRequest(path=folder),
                                library_pb.ImportFolderResponse)
        self.assertEqual((imported.result, imported.num_records_imported), (result_pb.RESULT_OK, 1),
                         self.program.err())
        rows = self.library_rows("SELECT ID FROM %s WHERE Name = 'Python Pool'" % library_files.TABLE)
        self.assertEqual(len(rows), 1)
        pool_id = int(rows[0][0])
        found = self.call("ObjectService", "GetProgramFromPool", object_pb.GetProgramFromPoolRequest(pool_id=pool_id),
                          object_pb.GetProgramFromPoolResponse)
        self.assertEqual(found.result, result_pb.RESULT_OK, self.program.err())
        self.assertNotEqual(found.object_id, 0)
        by_id = object_pb.GetNameRequest()
        by_id.object_path.id = found.object_id
        name = self.call("ObjectService", "GetName", by_id, object_pb.GetNameResponse)
        self.assertEqual(name.result, result_pb.RESULT_OK)
        missing = self.call("ObjectService", "GetPerformanceFromPool",
                            object_pb.GetPerformanceFromPoolRequest(pool_id=pool_id + 1000),
                            object_pb.GetPerformanceFromPoolResponse)
        self.assertEqual(missing.result, result_pb.RESULT_NO_OBJECT)

    def test_63_add_tag_publishes_the_changed_sound(self):
        keys = self.row_ids["Python Keys"]
        tagged = self.library("AddTag", library_pb.AddTagRequest(id_range=[keys, keys + 1], tag=["pyclient"]),
                              library_pb.AddTagResponse)
        self.assertEqual(tagged.result, result_pb.RESULT_OK)
        changed = self.subscriber.wait_for(lambda m: kind_of(m) == "sound_library_sound_changed", 5.0)
        self.assertIsNotNone(changed, "no sound_library_sound_changed")
        self.assertEqual(list(changed.sound_library_sound_changed.id_range), [keys, keys + 1])
        rows = self.library_rows("SELECT Tag FROM %s WHERE ID=%d" % (library_files.TABLE, keys))
        self.assertIn("pyclient", rows[0][0])

    def test_64_set_collection_preload_publishes_the_flag(self):
        collections = self.library("GetAllCollectionInfo", library_pb.GetAllCollectionInfoRequest(),
                                   library_pb.GetAllCollectionInfoResponse)
        uuids = [info.uuid for info in collections.collection_info]
        self.assertIn(library_files.COLLECTION_UUID, uuids)
        answered = self.library("SetCollectionPreload",
                                library_pb.SetCollectionPreloadRequest(collection_uuid=library_files.COLLECTION_UUID,
                                                                       preload=True),
                                library_pb.SetCollectionPreloadResponse)
        self.assertEqual(answered.result, result_pb.RESULT_OK)
        changed = self.subscriber.wait_for(lambda m: kind_of(m) == "sound_library_collection_preload_changed", 5.0)
        self.assertIsNotNone(changed, "no sound_library_collection_preload_changed")
        self.assertEqual(changed.object_id, 1)
        self.assertEqual(changed.sound_library_collection_preload_changed.uuid, library_files.COLLECTION_UUID)
        self.assertTrue(changed.sound_library_collection_preload_changed.preload)

    def test_65_export_to_buffer_gives_the_stored_file(self):
        pads = self.row_ids["Python Pads"]
        exported = self.library("ExportToBuffer", library_pb.ExportToBufferRequest(row_id=[pads]),
                                library_pb.ExportToBufferResponse)
        self.assertEqual(exported.result, result_pb.RESULT_OK)
        self.assertEqual(len(exported.buffer), 1)
        self.assertTrue(exported.buffer[0].startswith(b"Zarn"))
        self.assertIn(b"Python Pads", exported.buffer[0])

    def test_66_delete_sound_publishes_the_removed_sound(self):
        keys = self.row_ids["Python Keys"]
        deleted = self.library("DeleteSound", library_pb.DeleteSoundRequest(id_range=[keys, keys + 1]),
                               library_pb.DeleteSoundResponse)
        self.assertEqual(deleted.result, result_pb.RESULT_OK)
        removed = self.subscriber.wait_for(lambda m: kind_of(m) == "sound_library_sound_removed", 5.0)
        self.assertIsNotNone(removed, "no sound_library_sound_removed")
        self.assertEqual(list(removed.sound_library_sound_removed.id_range), [keys, keys + 1])
        rows = self.library_rows("SELECT Name FROM %s WHERE Name LIKE 'Python %%'" % library_files.TABLE)
        self.assertEqual(rows, [["Python Pads"]])

    def test_67_sound_list_exports_are_not_implemented_and_views_go(self):
        with self.assertRaises(RpcError) as raised:
            self.library("ExportSoundList", library_pb.ExportSoundListRequest(), library_pb.ExportSoundListResponse)
        self.assertEqual(raised.exception.application_error, Header.METHOD_NOT_IMPLEMENTED)
        self.assertEqual(raised.exception.error, "Method ExportSoundList() not implemented.")
        deleted = self.library("DeleteView", library_pb.DeleteViewRequest(view_id=self.view_id),
                               library_pb.DeleteViewResponse)
        self.assertEqual(deleted.result, result_pb.RESULT_OK)
        again = self.library("DeleteView", library_pb.DeleteViewRequest(view_id=self.view_id),
                             library_pb.DeleteViewResponse)
        self.assertEqual(again.result, result_pb.RESULT_NO_OBJECT)

    # ---- the product service ----

    def test_70_the_product_service_answers_for_the_instrument(self):
        memory = self.call("ProductService", "GetUserSampleBankMemory", product_pb.GetUserSampleBankMemoryRequest(),
                           product_pb.GetUserSampleBankMemoryResponse)
        self.assertEqual(memory.result, result_pb.RESULT_OK)
        self.assertEqual(memory.memory_bytes, 67108864)
        # The updater's calls before an update: the popup hidden, activity
        # let through again.
        popup = self.call("ProductService", "ShowPopupMessage", product_pb.ShowPopupMessageRequest(text="", time_ms=-1),
                          product_pb.ShowPopupMessageResponse)
        self.assertEqual(popup.result, result_pb.RESULT_OK)
        activity = self.call("ProductService", "PreventActivity",
                             product_pb.PreventActivityRequest(prevent=False, also_steal_voices=True),
                             product_pb.PreventActivityResponse)
        self.assertEqual(activity.result, result_pb.RESULT_OK)
        # Four bands of the master EQ, and a layer beyond the performance.
        eq = self.call("ProductService", "GetMasterEQCoeffs", product_pb.GetMasterEQCoeffsRequest(),
                       product_pb.GetMasterEQCoeffsResponse)
        self.assertEqual(eq.result, result_pb.RESULT_OK)
        self.assertEqual(len(eq.band), 4)
        lanes = self.call("ProductService", "GetPatchSequencerLaneStatus",
                          product_pb.GetPatchSequencerLaneStatusRequest(layer_index=4, find_newest=True),
                          product_pb.GetPatchSequencerLaneStatusResponse)
        self.assertEqual(lanes.result, result_pb.RESULT_NO_OBJECT)
        self.assertEqual(len(lanes.value_lane_status), 0)
        # The front panel on the emulated controllers answers for its
        # layer: the first.
        layer = self.call("ProductService", "GetSelectedLayer", product_pb.GetSelectedLayerRequest(),
                          product_pb.GetSelectedLayerResponse)
        self.assertEqual(layer.result, result_pb.RESULT_OK)
        self.assertEqual(layer.layer_index, 0)
        animation = self.call("ProductService", "GetAnimationValues",
                              product_pb.GetAnimationValuesRequest(layer_index=[9]),
                              product_pb.GetAnimationValuesResponse)
        self.assertEqual(animation.result, result_pb.RESULT_OK)
        self.assertEqual(len(animation.layer_values), 1)
        self.assertEqual(animation.layer_values[0].sequence_status.result, result_pb.RESULT_NO_OBJECT)

    # ---- leaving ----

    def test_90_quit_after_add_ends_the_program(self):
        quit_response = self.call("ClientService", "Quit", client_pb.ServerQuitRequest(),
                                  client_pb.ServerQuitResponse)
        self.assertEqual(quit_response.result, result_pb.RESULT_OK)
        quitting = self.subscriber.wait_for(lambda m: kind_of(m) == "server_quitting", 10.0)
        self.assertIsNotNone(quitting, "no server_quitting:\n%s" % self.program.err())
        # server_quitting ends the stream.
        self.assertIsNone(self.subscriber.receive(0.5))

        status = self.program.wait_for_exit(30.0)
        self.assertIsNotNone(status, "no exit within 30 s")
        self.assertEqual(status, 0, self.program.err())
        self.assertIn("Shutting down ...\n", self.program.out())


if __name__ == "__main__":
    if len(sys.argv) < 2 or not os.access(sys.argv[1], os.X_OK):
        sys.stderr.write("ERROR: usage: %s <path of TovikSynth> [unittest options]\n" % sys.argv[0])
        sys.exit(2)
    PROGRAM = sys.argv.pop(1)
    unittest.main()
