"""The Python example of README.md, run as it stands against the program.

Starts the built TovikSynth on a port pair of its own (emulated
micro-controllers, null sound sink), takes the first ```python block of
README.md's "RPC server" section and runs it with the port as its argument,
as the README says. The example joins, reads a system preference by its path
and sets it; the test checks what it prints and that the program then holds
the new value.

Usage: test_readme_example.py <path of TovikSynth> <path of README.md> [unittest options]
The generated schema modules and tovik_rpc_client must be on PYTHONPATH.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

import test_server_end_to_end as end_to_end
from API.Message import ObjectMessages_pb2 as object_pb
from API.Message import QueryResult_pb2 as result_pb
from tovik_rpc_client import RpcClient

README = None


def readme_example(readme_text):
    """The first ```python block after the "RPC server" heading."""
    section = re.search(r"^## The RPC server\b.*?(?=^## )", readme_text, re.S | re.M)
    if section is None:
        raise AssertionError('README.md has no "## The RPC server" section')
    block = re.search(r"^```python\n(.*?)^```", section.group(0), re.S | re.M)
    if block is None:
        raise AssertionError("the RPC server section holds no ```python block")
    return block.group(1)


class ReadmeExampleTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="toviksynth-readme-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        with open(README, encoding="utf-8") as f:
            self.example = readme_example(f.read())
        self.run_ = None
        for attempt in range(3):
            port = end_to_end.free_port_pair()
            root = os.path.join(self.root, "run-%d" % attempt)
            os.makedirs(root)
            run = end_to_end.ProgramRun(root, port)
            self.addCleanup(run.kill)
            if not run.wait_for_output(end_to_end.RUNNING):
                self.fail("the program did not start:\n%s\n%s" % (run.out(), run.err()))
            if not any(failure in run.err() for failure in end_to_end.SERVER_BIND_FAILURES):
                self.run_, self.port = run, port
                break
            run.process.send_signal(signal.SIGTERM)
            run.wait_for_exit(10)
        if self.run_ is None:
            self.fail("the server could not bind a port pair")

    def tearDown(self):
        if self.run_ is not None and self.run_.process.poll() is None:
            self.run_.process.send_signal(signal.SIGTERM)
            self.assertEqual(self.run_.wait_for_exit(30), 0, self.run_.err())

    def test_the_example_joins_reads_and_sets_a_preference(self):
        script = os.path.join(self.root, "example.py")
        with open(script, "w", encoding="utf-8") as f:
            f.write(self.example)
        result = subprocess.run([sys.executable, script, str(self.port)], capture_output=True, text=True,
                                timeout=60)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        lines = result.stdout.splitlines()
        self.assertEqual(len(lines), 3, result.stdout)
        self.assertRegex(lines[0], r"^joined as client \d+$")
        self.assertNotRegex(lines[0], r"client 0$")
        self.assertRegex(lines[1], r"^Server Name: .+$")
        self.assertEqual(lines[2], "set: RESULT_OK")

        # The program holds what the example set.
        new_name = re.search(r'string_value["\']?\s*[:=]\s*"([^"]+)"', self.example)
        self.assertIsNotNone(new_name, "the example sets no string value")
        request = object_pb.GetValueRequest()
        request.object_path.path = "|System Preferences|Server Name"
        with RpcClient(self.port) as rpc:
            response = rpc.call("ObjectService", "GetValue", request, object_pb.GetValueResponse)
        self.assertEqual(response.result, result_pb.RESULT_OK)
        self.assertEqual(response.value.string_value, new_name.group(1))


if __name__ == "__main__":
    if len(sys.argv) < 3 or not os.access(sys.argv[1], os.X_OK):
        sys.stderr.write("ERROR: usage: %s <path of TovikSynth> <path of README.md> [unittest options]\n" % sys.argv[0])
        sys.exit(2)
    end_to_end.PROGRAM = sys.argv.pop(1)
    README = sys.argv.pop(1)
    unittest.main()
