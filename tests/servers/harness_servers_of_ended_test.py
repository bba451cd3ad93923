#!/usr/bin/env python3
"""Helper of test_servers_end_with_test: starts the file server and the link service the way the
end-to-end harness does (tools/e2e/qv_e2e.py), prints "PORTS <n> <n>" and then ends the way a
killed or aborted test ends, without stopping them. Their logs go to this helper's output (the
harness writes them to files), so that the output closes only once both server processes are gone.

usage: harness_servers_of_ended_test.py abort|wait
"""
import os
import sys
import tempfile
import time

TOOLS = os.environ.get("QV_TOOLS_DIR") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
sys.path.insert(0, os.path.join(TOOLS, "e2e"))
import qv_e2e  # noqa: E402


def main(mode):
    work = tempfile.mkdtemp(prefix="qv-harness-servers-")  # removed by the caller
    file_server, file_port = qv_e2e.start_port_service(
        "file_server", [sys.executable, os.path.join(TOOLS, "file_server", "file_server.py"), "--root", work],
        "/dev/stderr")
    env = dict(os.environ, QV_TOKEN_KEY="UXVvcnZhbFRva2VuS2V5IQ==", QV_TOKEN_PREFIX="QV")
    link_service, link_port = qv_e2e.start_port_service(
        "link_service", [sys.executable, os.path.join(TOOLS, "link_service", "link_service.py")],
        "/dev/stderr", env=env)
    print("WORK %s\nPORTS %d %d" % (work, file_port, link_port), flush=True)
    if mode == "abort":
        os.abort()
    while True:
        time.sleep(60)


if __name__ == "__main__":
    if len(sys.argv) != 2 or sys.argv[1] not in ("abort", "wait"):
        sys.exit(__doc__)
    main(sys.argv[1])
