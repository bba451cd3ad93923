"""Lets a local test server end with the process that started it, however that one ends.

A test that is killed or aborted (a sanitizer's report ends it with abort) runs no clean-up, and
its server would live on, listening and holding the output the test shared with it (CTest then
waits for that output to end). With --parent-pid the server checks its parent's id a few times a
second: once the parent has gone, the server has been handed to another process and stops the
way SIGTERM stops it. The check follows the parent process, not the thread that started it.
"""
import os
import threading
import time

CHECK_INTERVAL = 0.2
# A stop that hangs (a request still being answered) is cut short after this many seconds.
STOP_GRACE = 5.0


def add_argument(parser):
    parser.add_argument("--parent-pid", type=int, default=0,
                        help="stop when the process with this id is no longer the parent")


def stop_with_parent(parent_pid, stop):
    """Calls stop() once the parent is no longer parent_pid (at once when it already is not), and
    ends the process if it is still there STOP_GRACE seconds later. parent_pid 0: no watch."""
    if not parent_pid:
        return

    def watch():
        while os.getppid() == parent_pid:
            time.sleep(CHECK_INTERVAL)
        stop()
        time.sleep(STOP_GRACE)
        os._exit(1)
    threading.Thread(target=watch, name="parent-watch", daemon=True).start()
