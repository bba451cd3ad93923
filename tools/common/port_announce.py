"""How the local test servers tell their caller which port they listen on.

The port goes to standard output as "PORT <n>" and, when asked, into a file that
appears complete in one step (written beside it, then renamed), so a caller that
polls for the file never reads half a number.
"""
import os


def announce_port(port, port_file=None):
    if port_file:
        partial = port_file + ".tmp"
        with open(partial, "w") as f:
            f.write(str(port))
        os.replace(partial, port_file)
    print("PORT %d" % port, flush=True)
