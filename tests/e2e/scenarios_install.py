"""End-to-end scenarios of the install end: a game that is not started sends the user to the
install folder, a folder the opener could not open is logged, an opener that runs on leaves nothing
of the launcher behind, and the desktop folder is made only for a desktop launcher.

run_scenario.py merges SCENARIOS into its own table; each function takes its Ctx.
"""
import os
import shutil

import qv_e2e
import road
from road import require
from world import base_config

SCENARIOS = {}
FAILURE_LOG = "quorval.failure:"


def scenario(fn):
    SCENARIOS[fn.__name__] = fn
    return fn


def failure_lines(launcher):
    with open(launcher.log_path, encoding="utf-8", errors="replace") as f:
        return [line for line in f.read().splitlines() if line.startswith(FAILURE_LOG)]


def without_desktop_folder(ctx):
    desktop = os.path.join(ctx.w.home, "Desktop")
    shutil.rmtree(desktop)
    return desktop


def same_folder(a, b):
    return os.path.normpath(a) == os.path.normpath(b)


def refused_program_opens_install_folder(ctx, mode, program):
    # The download folder is kept, so the box names both folders; nothing asks for the desktop.
    ctx.s.install_fake_opener()
    desktop = without_desktop_folder(ctx)
    # What the name points at, were it followed: it must not run.
    ran = os.path.join(ctx.s.out_dir, "planted-ran.txt")
    planted = os.path.join(ctx.s.out_dir, "x.sh")
    with open(planted, "w") as f:
        f.write("#!/bin/sh\ntouch '%s'\n" % ran)
    os.chmod(planted, 0o755)
    cfg = base_config(install=mode, Loginer_name=program, install_Delete_zip="1", ink_name="Refused")
    launcher, code, install = road.full_road(ctx.w, ctx.exe, cfg, ctx.s, progress_shots=False)
    require(code == 0, "exit code %s" % code)
    ctx.check_install(launcher, cfg)
    opened = ctx.s.opened()
    require(len(opened) == 1 and same_folder(opened[0], install),
            "opened %s instead of only the install folder %s" % (opened, install))
    lines = failure_lines(launcher)
    require(len(lines) == 1 and "the game was not started" in lines[0] and program in lines[0],
            "not one failure line that says why the game was not started: %s" % lines)
    require(os.path.isdir(ctx.temp_dir(launcher)), "the kept download folder was deleted")
    qv_e2e.wait_until(lambda: not qv_e2e.group_members(launcher.proc.pid), 20, what="the launcher's children to end")
    require(not os.path.exists(ran), "the refused program was started")
    require(not os.path.exists(desktop), "the desktop folder was made though no launcher went into it")


@scenario
def refused_program_mode1_opens_install_folder(ctx):
    # The name climbs out of the install folder to a script planted there.
    refused_program_opens_install_folder(ctx, "1", "..\\..\\x.sh")


@scenario
def refused_program_mode2_opens_install_folder(ctx):
    refused_program_opens_install_folder(ctx, "2", "/bin/sh")


@scenario
def mode3_opener_gives_up_is_logged(ctx):
    # xdg-open finds no file manager: the box keeps its text and the folder is named in the log.
    ctx.s.install_fake_opener(exit_code=3)
    desktop = without_desktop_folder(ctx)
    cfg = base_config(install="3")
    launcher, code, install = road.full_road(ctx.w, ctx.exe, cfg, ctx.s, progress_shots=False)
    require(code == 0, "exit code %s" % code)
    ctx.check_install(launcher, cfg)
    opened = ctx.s.opened()
    require(len(opened) == 1 and same_folder(opened[0], install), "asked to open %s" % opened)
    lines = failure_lines(launcher)
    require(len(lines) == 1 and "could not open the folder" in lines[0] and
            any(same_folder(word, install) for word in lines[0].split()),
            "not one failure line naming the install folder %s: %s" % (install, lines))
    require(not os.path.exists(ctx.temp_dir(launcher)), "the download folder was kept")
    require(not os.path.exists(desktop), "the desktop folder was made for an install without a desktop launcher")


@scenario
def mode3_opener_running_on_leaves_nothing_of_launcher(ctx):
    # xdg-open with a file manager in the foreground outlasts the launcher's wait for it: the launcher
    # ends all the same, and its window and every process of its executable go with it.
    ctx.s.install_fake_opener(sleeps=True)
    cfg = base_config(install="3")
    launcher, code, install = road.full_road(ctx.w, ctx.exe, cfg, ctx.s, progress_shots=False)
    require(code == 0, "exit code %s" % code)
    launcher.wait_nothing_left()
    require(ctx.s.sleeping_opener(), "the stand-in opener did not run on")
    opened = ctx.s.opened()
    require(len(opened) == 1 and same_folder(opened[0], install), "asked to open %s" % opened)
    require(not failure_lines(launcher), "an opener still running counts as opened: %s" % failure_lines(launcher))
