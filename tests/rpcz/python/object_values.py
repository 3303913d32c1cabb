"""Reads and writes object values on a running server through the test
client, for the tests that drive the instrument in process and check what a
desktop client sees.

Usage: object_values.py <port> <step> ...
Steps run in order; each prints one line:
  get <object id>               "int 5", "float 0.5", "string Init Perf", "none"
  set-int <object id> <n>       "ok", or "result <code>"
  set-float <object id> <x>     the same
  undo <undo manager id>        the same
The generated schema modules and tovik_rpc_client must be on PYTHONPATH.
"""

import sys

from API.Message import ObjectMessages_pb2 as object_pb
from API.Message import QueryResult_pb2 as result_pb
from API.Message import UndoMessages_pb2 as undo_pb
from tovik_rpc_client import RpcClient


def value_text(value):
    kind = value.WhichOneof("value_type")
    if kind in (None, "null_value"):
        return "none"
    if kind in ("int_value", "int_64_value"):
        return "int %d" % getattr(value, kind)
    if kind == "float_value":
        return "float %g" % value.float_value
    if kind == "string_value":
        return "string " + value.string_value
    return kind


def result_text(result):
    return "ok" if result == result_pb.RESULT_OK else "result %d" % result


def main(argv):
    port = int(argv[1])
    steps = argv[2:]
    with RpcClient(port) as client:
        while steps:
            step = steps.pop(0)
            if step == "get":
                request = object_pb.GetValueRequest()
                request.object_path.id = int(steps.pop(0))
                response = client.call("ObjectService", "GetValue", request, object_pb.GetValueResponse)
                if response.result != result_pb.RESULT_OK:
                    print(result_text(response.result))
                else:
                    print(value_text(response.value))
            elif step in ("set-int", "set-float"):
                request = object_pb.SetValueRequest()
                request.object_path.id = int(steps.pop(0))
                if step == "set-int":
                    request.value.int_value = int(steps.pop(0))
                else:
                    request.value.float_value = float(steps.pop(0))
                response = client.call("ObjectService", "SetValue", request, object_pb.SetValueResponse)
                print(result_text(response.result))
            elif step == "undo":
                request = undo_pb.UndoRequest(undo_manager_id=int(steps.pop(0)))
                response = client.call("UndoService", "Undo", request, undo_pb.UndoResponse)
                print(result_text(response.result))
            else:
                print("unknown step " + step)
                return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
