#!/usr/bin/env python3
"""End-to-end scenarios of the shipped launcher under Xvfb, driven with real X input.

Each scenario starts its own X server, link service, file host and launcher (own program folder
and HOME below --out), clicks through, checks files on disk and the launcher's exit, and leaves
screenshots of every visible state in --out.

Usage: run_scenario.py NAME --launcher LAUNCHER --cache CMakeCache.txt --out FOLDER
       run_scenario.py --list
"""
import argparse
import hashlib
import os
import re
import shutil
import sys
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools", "e2e"))
import qv_e2e  # noqa: E402
import road  # noqa: E402
from aria2_control import saved_bytes as aria2_saved_bytes  # noqa: E402
from qv_e2e import CAPTION_DEAD_LINES, CAPTION_INFO, CAPTION_QUESTION, E2EError  # noqa: E402
from road import by_aria2, require  # noqa: E402
from world import PROVIDER_NUMBER, World, base_config  # noqa: E402

SCENARIOS = {}
OK_BUTTON, CANCEL_BUTTON = 0, 1  # left to right in Qt's button row on X11 without a desktop


def scenario(fn):
    SCENARIOS[fn.__name__] = fn
    return fn


class Ctx:
    def __init__(self, session, world, launcher_exe):
        self.s = session
        self.w = world
        self.exe = launcher_exe

    def temp_dir(self, launcher, base=None):
        return os.path.join(base or launcher.program_dir, "TandorTemp")

    def seven_zip_file(self, launcher):
        return os.path.join(launcher.program_dir, "Vq7z.dll")

    def check_install(self, launcher, config, base=None):
        install = road.install_dir_of(launcher, config, base)
        faults = self.w.check_installed(install)
        require(not faults, "install in %s is wrong: %s" % (install, ", ".join(faults[:5])))
        return install

    def marker(self, install):
        return os.path.join(install, "bin", "game_started.txt")


def aria2_downloads(ctx):
    return [r for r in ctx.w.requests_to_file_host() if by_aria2(r)]


# --- install modes on the aria2 path --------------------------------------------------------

@scenario
def aria2_mode1_starts_game(ctx):
    cfg = base_config(install="1")
    launcher, code, install = road.full_road(ctx.w, ctx.exe, cfg, ctx.s, download_seconds=3)
    require(code == 0, "exit code %s" % code)
    ctx.check_install(launcher, cfg)
    road.wait_file(ctx.marker(install), 10)
    with open(ctx.marker(install)) as f:
        require("cwd=%s" % os.path.join(install, "bin") in f.read(), "the game did not start in its folder")
    require(not os.path.exists(ctx.temp_dir(launcher)), "TandorTemp was not deleted")
    require(not os.path.exists(ctx.seven_zip_file(launcher)), "Vq7z.dll was not deleted")
    reqs = ctx.w.requests_to_file_host()
    require(reqs and all(by_aria2(r) for r in reqs), "not downloaded by aria2: %s" % reqs[:1])
    require(all(r["headers"].get("Referer") == "https://pan.quark.example/" and
                r["headers"].get("Cookie") == "__pus=demo-cookie" for r in reqs),
            "the download did not carry the line's Referer and cookie: %s" % reqs[:1])


@scenario
def aria2_mode2_desktop_launcher_keeps_download(ctx):
    ctx.s.install_fake_opener()
    cfg = base_config(install="2", install_Delete_zip="1", ink_name="Quorval")
    launcher, code, install = road.full_road(ctx.w, ctx.exe, cfg, ctx.s)
    require(code == 0, "exit code %s" % code)
    ctx.check_install(launcher, cfg)
    road.wait_file(ctx.marker(install), 10)
    desktop = os.path.join(ctx.w.home, "Desktop", "Quorval.desktop")
    require(os.path.isfile(desktop), "no desktop launcher at %s" % desktop)
    require(os.access(desktop, os.X_OK), "the desktop launcher is not executable")
    with open(desktop, encoding="utf-8") as f:
        text = f.read()
    target = os.path.join(install, "bin", "quorval-game")
    require('Exec="%s"' % target in text, "launcher Exec is wrong:\n" + text)
    require("Path=%s" % os.path.join(install, "bin") in text, "launcher Path is wrong:\n" + text)
    require("Comment=TandorDownloader" in text, "launcher Comment is wrong:\n" + text)
    archive = os.path.join(ctx.temp_dir(launcher), "quorval_client.7z")
    require(os.path.isfile(archive), "the kept download folder lost the archive")
    require(ctx.temp_dir(launcher) in ctx.s.opened(), "the kept download folder was not opened: %s" % ctx.s.opened())
    require(not os.path.exists(ctx.seven_zip_file(launcher)), "Vq7z.dll was not deleted")


@scenario
def aria2_mode3_chosen_folder_opened(ctx):
    ctx.s.install_fake_opener()
    cfg = base_config(install="3", Pick_install="1")
    ctx.w.serve(cfg)
    launcher = ctx.w.start_launcher(ctx.exe)
    road.wait_ready_option1(ctx.w, launcher)
    ctx.w.wait_service_requests("/vip_analysis", 1, launcher=launcher)
    # Start without a folder: the launcher asks for one first.
    road.press_start(launcher)
    launcher.answer_box(CAPTION_INFO, OK_BUTTON, shot="folder-required")
    require(launcher.proc.alive(), "the launcher ended after the folder question")
    chosen = os.path.join(ctx.s.out_dir, "chosen games")
    os.makedirs(chosen)
    launcher.choose_folder(chosen)
    ctx.s.shot("folder-chosen")
    road.press_start(launcher)
    code = road.finish_install(launcher)
    require(code == 0, "exit code %s" % code)
    install = ctx.check_install(launcher, cfg, base=chosen)
    require(not os.path.exists(ctx.marker(install)), "mode 3 started the game")
    require(not os.path.exists(os.path.join(chosen, "TandorTemp")), "TandorTemp was not deleted")
    qv_e2e.wait_until(lambda: ctx.s.opened(), 5, what="the install folder to be opened")
    require(ctx.s.opened() == [install.rstrip("/")] or ctx.s.opened() == [install + "/"] or
            ctx.s.opened() == [install], "opened %s instead of %s" % (ctx.s.opened(), install))


@scenario
def aria2_mode4_download_only(ctx):
    ctx.s.install_fake_opener()
    cfg = base_config(install="4")
    ctx.w.serve(cfg)
    launcher = ctx.w.start_launcher(ctx.exe)
    road.wait_ready_option1(ctx.w, launcher)
    road.press_start(launcher)
    launcher.answer_box(CAPTION_INFO, OK_BUTTON, timeout=60, shot="download-finished")
    archive = os.path.join(ctx.temp_dir(launcher), "quorval_client.7z")
    qv_e2e.wait_until(lambda: ctx.s.opened(), 5, what="the download folder to be opened")
    require(ctx.s.opened() == [ctx.temp_dir(launcher)], "opened %s" % ctx.s.opened())
    # The flow is over once the library file is gone; the close button below must still be answered.
    qv_e2e.wait_until(lambda: not os.path.exists(ctx.seven_zip_file(launcher)), 20,
                      what="Vq7z.dll to be deleted at the end of the flow")
    require(launcher.proc.alive(), "mode 4 after an aria2 download must keep the launcher open")
    ctx.s.shot("download-only-window")
    with open(archive, "rb") as f:
        require(hashlib.sha256(f.read()).hexdigest() == ctx.w.manifest["archive_sha256"], "archive differs")
    require(not os.path.exists(ctx.seven_zip_file(launcher)), "Vq7z.dll was not deleted")
    require(not os.path.exists(road.install_dir_of(launcher, cfg)), "mode 4 installed something")
    # Then the close button ends it.
    close_asks_again(launcher, "mode 4 after an aria2 download must keep the launcher open")
    launcher.answer_box(CAPTION_QUESTION, OK_BUTTON, shot="close-question")
    require(launcher.wait_exit(10) == 0, "close did not end the launcher with 0")


# --- HTTP engine -----------------------------------------------------------------------------

@scenario
def http_path_when_aria2_cannot_start(ctx):
    ctx.w.break_aria2()
    cfg = base_config(install="1", Netdisk_1=PROVIDER_NUMBER["Cloudreve"])
    ctx.w.serve(cfg)
    launcher = ctx.w.start_launcher(ctx.exe)
    road.wait_ready_option1(ctx.w, launcher)
    road.press_start(launcher, shot_label=None)
    # Cloudreve asks before it downloads over HTTP; OK goes on.
    launcher.answer_box(CAPTION_QUESTION, OK_BUTTON, shot="http-question")
    ctx.s.shot("http-downloading")
    code = road.finish_install(launcher, timeout=60)
    require(code == 0, "exit code %s" % code)
    install = ctx.check_install(launcher, cfg)
    road.wait_file(ctx.marker(install), 10)
    reqs = ctx.w.requests_to_file_host()
    require(reqs and not aria2_downloads(ctx), "aria2 downloaded although it could not start")
    require(not os.path.exists(ctx.temp_dir(launcher)), "TandorTemp was not deleted")


@scenario
def http_cancel_opens_link_and_ends(ctx):
    # The browser stays in the foreground: the launcher ends after its wait, and nothing of it stays.
    ctx.s.install_fake_opener(sleeps=True)
    ctx.w.break_aria2()
    cfg = base_config(Netdisk_1=PROVIDER_NUMBER["Cloudreve"])
    ctx.w.serve(cfg)
    launcher = ctx.w.start_launcher(ctx.exe)
    road.wait_ready_option1(ctx.w, launcher)
    road.press_start(launcher, shot_label=None)
    require(os.path.exists(ctx.seven_zip_file(launcher)), "no Vq7z.dll was written before the question")
    launcher.answer_box(CAPTION_QUESTION, CANCEL_BUTTON, shot="http-question-cancel")
    require(launcher.wait_exit(10) == 0, "Cancel did not end the launcher with 0")
    launcher.wait_nothing_left()
    require(ctx.s.sleeping_opener(), "the stand-in opener did not run on")
    qv_e2e.wait_until(lambda: ctx.s.opened(), 5, what="the link to be opened")
    require(ctx.s.opened() == [ctx.w.file_url], "opened %s" % ctx.s.opened())
    require(not ctx.w.requests_to_file_host(), "something was downloaded")
    require(not os.path.exists(ctx.seven_zip_file(launcher)), "Vq7z.dll stays after Cancel")


@scenario
def http_mode4_failed_download_is_not_success(ctx):
    ctx.s.install_fake_opener()
    ctx.w.break_aria2()
    cfg = base_config(install="4", Netdisk_1=PROVIDER_NUMBER["Quark"])
    links = ctx.w.live_links(cfg)
    for v in links.values():
        v["Download"] = ctx.w.file_url + "?status=404"
    ctx.w.serve(cfg, links)
    launcher = ctx.w.start_launcher(ctx.exe)
    road.wait_ready_option1(ctx.w, launcher)
    road.press_start(launcher)
    launcher.answer_box(CAPTION_INFO, OK_BUTTON, timeout=30, shot="http-download-failed")
    require(launcher.wait_exit(10) == 0, "the launcher did not end after the failed download")
    require(ctx.s.opened() == [], "a failed download opened the download folder as if finished: %s" % ctx.s.opened())
    require(not os.path.exists(ctx.seven_zip_file(launcher)), "Vq7z.dll was not deleted")


@scenario
def http_mode4_download_only_ends(ctx):
    ctx.s.install_fake_opener()
    ctx.w.break_aria2()
    cfg = base_config(install="4", Netdisk_1=PROVIDER_NUMBER["固定直链"], ShareLink_1="")
    cfg["ShareLink_1"] = ctx.w.direct_link()
    ctx.w.serve(cfg)
    launcher = ctx.w.start_launcher(ctx.exe)
    road.wait_ready_option1(ctx.w, launcher)
    road.press_start(launcher)
    launcher.answer_box(CAPTION_INFO, OK_BUTTON, timeout=30, shot="http-download-finished")
    require(launcher.wait_exit(10) == 0, "mode 4 after an HTTP download must end the launcher")
    archive = os.path.join(ctx.temp_dir(launcher), "quorval_client.7z")
    with open(archive, "rb") as f:
        require(hashlib.sha256(f.read()).hexdigest() == ctx.w.manifest["archive_sha256"], "archive differs")
    require(ctx.s.opened() == [ctx.temp_dir(launcher)], "opened %s" % ctx.s.opened())


@scenario
def http_numbered_name_installs_written_file(ctx):
    # An older file of the archive's name (no resume record) makes the HTTP engine write a numbered
    # name beside it; the install must extract the file that was written, not the older one.
    ctx.w.break_aria2()
    cfg = base_config(install="1", Netdisk_1=PROVIDER_NUMBER["固定直链"], install_Delete_zip="1")
    cfg["ShareLink_1"] = ctx.w.direct_link()
    ctx.w.serve(cfg)
    launcher = ctx.w.start_launcher(ctx.exe)
    temp = ctx.temp_dir(launcher)
    os.makedirs(temp)
    with open(os.path.join(temp, "quorval_client.7z"), "wb") as f:
        f.write(b"an older, broken download" * 100)
    road.wait_ready_option1(ctx.w, launcher)
    road.press_start(launcher)
    code = road.finish_install(launcher, timeout=60)
    require(code == 0, "exit code %s" % code)
    install = ctx.check_install(launcher, cfg)
    road.wait_file(ctx.marker(install), 10)
    require(os.path.isfile(os.path.join(temp, "quorval_client(1).7z")), "no numbered download: %s" % os.listdir(temp))


def restart_and_install(ctx, cfg, shot_label):
    """Starts the launcher again at full speed, lets it finish the install and returns the Range
    headers of the GET requests that this second run sent to the file host."""
    ctx.w.file_rules({})
    _launcher, ranges = road.install_run(ctx, cfg, "launcher-second", shot_label)
    return ranges


@scenario
def http_killed_download_resumes(ctx):
    ctx.w.break_aria2()
    cfg = base_config(install="1", Netdisk_1=PROVIDER_NUMBER["固定直链"])
    cfg["ShareLink_1"] = ctx.w.direct_link()
    ctx.w.serve(cfg)
    size = ctx.w.manifest["archive_size"]
    # The download stops at half the archive until the kill.
    mark = size // 2
    ctx.w.file_rules({"*": {"hold": str(mark)}})
    first = ctx.w.start_launcher(ctx.exe, name="launcher-first")
    road.wait_ready_option1(ctx.w, first)
    road.press_start(first)
    side = os.path.join(ctx.temp_dir(first), "quorval_client.7z.curldownload")
    road.wait_file(side, 15)
    body = os.path.join(ctx.temp_dir(first), "quorval_client.7z")
    ctx.w.wait_download_held(first)
    qv_e2e.wait_until(lambda: os.path.getsize(body) >= mark, 20, what="the bytes before the hold mark on disk")
    ctx.s.shot("http-killed-midway")
    first.kill()
    partial = os.path.getsize(os.path.join(ctx.temp_dir(first), "quorval_client.7z"))
    require(0 < partial < size, "the first run wrote %d of %d bytes" % (partial, size))
    ranges = restart_and_install(ctx, cfg, "http-resumed")
    require("bytes=%d-" % partial in ranges, "the second run did not resume at %d (ranges %s)" % (partial, ranges))


# --- lines ---------------------------------------------------------------------------------

@scenario
def line_option2_dead_then_live(ctx):
    cfg = base_config(line_options="2", install="1")
    ctx.w.serve(cfg, ctx.w.live_links(cfg, dead=(cfg["ShareLink_1"],)))
    launcher = ctx.w.start_launcher(ctx.exe)
    launcher.wait_main()
    ctx.w.wait_service_requests("/Read_ini", 1, launcher=launcher)
    time.sleep(1.0)
    ctx.s.shot("line-list-offered")
    choose_line_retrying(launcher, 0)
    launcher.answer_box(CAPTION_DEAD_LINES, OK_BUTTON, shot="line1-dead")
    require(launcher.proc.alive(), "a dead line ended the launcher")
    choose_line_retrying(launcher, 1)
    ctx.w.wait_service_requests("/vip_analysis", 2, launcher=launcher)
    time.sleep(0.5)
    ctx.s.shot("line2-resolved")
    road.press_start(launcher)
    code = road.finish_install(launcher)
    require(code == 0, "exit code %s" % code)
    install = ctx.check_install(launcher, cfg)
    road.wait_file(ctx.marker(install), 10)


@scenario
def slow_line_answer_start_pressed_once_enabled(ctx):
    """The line's answer comes 1.5, 2 and 2.5 s late, one start each: the start button shows itself
    enabled (its own picture undimmed) within the harness's wait, a press on it then is taken (the
    window switches to its progress look; the harness clicks again when a click shows no sign
    within 5 s), and the download from the late answer's address installs: exit 0, every file in
    place, the game started. Every press comes only once the button shows enabled, so this shows
    nothing about the button before the answer came, nor about how the harness counts a press."""
    cfg = base_config(install="1")
    ctx.w.serve(cfg)
    answer = {"msg": "OK", "data": ctx.w.live_links(cfg)[cfg["ShareLink_1"]]}
    for run, delay_ms in enumerate((1500, 2000, 2500)):
        ctx.w.reset_service()
        ctx.w.script("/vip_analysis", [{"delay_ms": delay_ms, "json": answer}])
        work = os.path.join(ctx.s.out_dir, "run-%d" % run)
        launcher = ctx.w.start_launcher(ctx.exe, name="launcher-%d" % run, work_dir=work)
        road.wait_ready_option1(ctx.w, launcher, shot=False)
        road.press_start(launcher, shot_label="pressed-after-%d-ms" % delay_ms)
        code = road.finish_install(launcher, shot="installed-after-%d-ms" % delay_ms)
        require(code == 0, "exit code %s after a line answer delayed by %d ms" % (code, delay_ms))
        install = ctx.check_install(launcher, cfg)
        road.wait_file(ctx.marker(install), 10)


def close_asks_again(launcher, message):
    """Clicks the close button and waits for its question: the launcher still serves its window. A
    launcher that ended, or ends meanwhile, fails with message."""
    try:
        launcher.click_control("close")
        launcher.wait_box(CAPTION_QUESTION)
    except E2EError as exc:
        raise E2EError("%s (%s)" % (message, exc))


def choose_line_retrying(launcher, index):
    for attempt in range(4):
        try:
            launcher.choose_line(index)
            return
        except E2EError:
            if attempt == 3:
                raise
            launcher.x.park_pointer()
            time.sleep(1.0)


@scenario
def both_lines_dead_ends(ctx):
    cfg = base_config(line_options="1")
    ctx.w.serve(cfg, {})
    launcher = ctx.w.start_launcher(ctx.exe)
    launcher.wait_main()
    launcher.answer_box(CAPTION_DEAD_LINES, OK_BUTTON, timeout=30, shot="both-lines-dead")
    require(launcher.wait_exit(10) == 0, "the launcher did not end after both lines failed")
    require(not os.path.exists(ctx.seven_zip_file(launcher)), "Vq7z.dll stays after both lines failed")
    require(not ctx.w.requests_to_file_host(), "something was downloaded")


@scenario
def config_unreadable_ends(ctx):
    ctx.w.script("/Read_ini", [{"status": 500, "raw": "down for maintenance"}])
    launcher = ctx.w.start_launcher(ctx.exe)
    launcher.wait_main()
    launcher.answer_box(CAPTION_INFO, OK_BUTTON, timeout=30, shot="config-unreadable")
    require(launcher.wait_exit(10) == 0, "the launcher did not end after the configuration failed")
    require(not os.path.exists(ctx.seven_zip_file(launcher)), "the library was written before the configuration")


# --- title buttons -------------------------------------------------------------------------

@scenario
def close_cancel_then_ok(ctx):
    cfg = base_config(server_name="欢迎使用 Quorval（测试公告）")
    ctx.w.serve(cfg)
    launcher = ctx.w.start_launcher(ctx.exe)
    launcher.wait_main()
    launcher.answer_box(CAPTION_INFO, OK_BUTTON, timeout=30, shot="notice")
    ctx.w.wait_service_requests("/vip_analysis", 1, launcher=launcher)
    time.sleep(0.5)
    ctx.s.shot("ready")
    launcher.click_control("close")
    launcher.answer_box(CAPTION_QUESTION, CANCEL_BUTTON, shot="close-question")
    close_asks_again(launcher, "Cancel closed the launcher")
    require(os.path.exists(ctx.seven_zip_file(launcher)), "Cancel removed Vq7z.dll")
    launcher.answer_box(CAPTION_QUESTION, OK_BUTTON)
    require(launcher.wait_exit(10) == 0, "OK did not end the launcher with 0")
    require(not os.path.exists(ctx.seven_zip_file(launcher)), "Vq7z.dll was not deleted on close")


def close_while_downloading(ctx, http):
    if http:
        ctx.w.break_aria2()
    cfg = base_config(Netdisk_1=PROVIDER_NUMBER["固定直链"])
    cfg["ShareLink_1"] = ctx.w.direct_link()
    ctx.w.serve(cfg)
    # The download stops at half the archive and stays there: it cannot end before the questions do.
    ctx.w.file_rules({"*": {"hold": str(ctx.w.manifest["archive_size"] // 2)}})
    launcher = ctx.w.start_launcher(ctx.exe)
    road.wait_ready_option1(ctx.w, launcher)
    road.press_start(launcher)
    road.wait_file(os.path.join(ctx.temp_dir(launcher), "quorval_client.7z"), 15)
    ctx.w.wait_download_held(launcher)
    # Cancel leaves the download running; OK ends it.
    launcher.click_control("close")
    launcher.answer_box(CAPTION_QUESTION, CANCEL_BUTTON, shot="close-while-downloading")
    ctx.s.shot("still-downloading")
    close_asks_again(launcher, "Cancel ended the launcher")
    launcher.answer_box(CAPTION_QUESTION, OK_BUTTON)
    require(launcher.wait_exit(10) == 0, "closing during the download did not end the launcher with 0")
    require(not os.path.exists(ctx.seven_zip_file(launcher)), "Vq7z.dll was not deleted on close")


@scenario
def close_during_aria2_download(ctx):
    close_while_downloading(ctx, http=False)


@scenario
def close_during_http_download(ctx):
    close_while_downloading(ctx, http=True)


# --- safe forms ----------------------------------------------------------------------------

@scenario
def service_paths_stay_inside(ctx):
    cfg = base_config(install="2", Create_folders="..\\..\\outside", ink_name="..\\..\\evil")
    launcher, code, _ = road.full_road(ctx.w, ctx.exe, cfg, ctx.s, progress_shots=False)
    require(code == 0, "exit code %s" % code)
    base = launcher.program_dir
    faults = ctx.w.check_installed(base)
    require(not faults, "the install did not go into the base folder: %s" % faults[:3])
    require(not os.path.exists(os.path.join(ctx.s.out_dir, "outside")), "Create_folders climbed out")
    require(os.path.isfile(os.path.join(ctx.w.home, "Desktop", "evil.desktop")), "launcher name not kept plain")
    require(not os.path.exists(os.path.join(ctx.s.out_dir, "evil.desktop")), "ink_name climbed out")
    road.wait_file(ctx.marker(base), 10)


@scenario
def program_outside_install_folder_not_started(ctx):
    # Loginer_name climbs out of the install folder to a program planted beside it: it is neither
    # started nor linked on the desktop; the install folder is opened instead.
    ctx.s.install_fake_opener()
    cfg = base_config(install="2", Loginer_name="..\\planted.sh", ink_name="Planted")
    program_dir = os.path.join(ctx.s.out_dir, "program")
    os.makedirs(program_dir, exist_ok=True)
    planted = os.path.join(program_dir, "planted.sh")
    ran = os.path.join(ctx.s.out_dir, "planted-ran.txt")
    with open(planted, "w") as f:
        f.write("#!/bin/sh\ntouch '%s'\n" % ran)
    os.chmod(planted, 0o755)
    launcher, code, _ = road.full_road(ctx.w, ctx.exe, cfg, ctx.s, progress_shots=False)
    require(code == 0, "exit code %s" % code)
    ctx.check_install(launcher, cfg)
    # Whatever the launcher started ran in its process group; once that is empty it has all run.
    qv_e2e.wait_until(lambda: not qv_e2e.group_members(launcher.proc.pid), 20,
                      what="the launcher's children to end")
    require(not os.path.exists(ran), "a program outside the install folder was started")
    require(not os.listdir(os.path.join(ctx.w.home, "Desktop")), "a desktop launcher was made for it")
    install = road.install_dir_of(launcher, cfg)
    require([os.path.normpath(p) for p in ctx.s.opened()] == [os.path.normpath(install)],
            "opened %s instead of the install folder" % ctx.s.opened())


@scenario
def unsafe_file_name_falls_back_to_http(ctx):
    # aria2 is given no file name that leaves the download folder; its refusal ends that download
    # with an error, and the HTTP engine takes over under the server's own name.
    cfg = base_config(install="1", file_name="../../evil.7z")
    launcher, code, install = road.full_road(ctx.w, ctx.exe, cfg, ctx.s, progress_shots=False)
    require(code == 0, "exit code %s" % code)
    ctx.check_install(launcher, cfg)
    road.wait_file(ctx.marker(install), 10)
    for folder in (ctx.s.out_dir, os.path.dirname(ctx.s.out_dir), launcher.program_dir):
        require(not os.path.exists(os.path.join(folder, "evil.7z")), "a file escaped to %s" % folder)
    reqs = ctx.w.requests_to_file_host()
    require(reqs and not aria2_downloads(ctx), "aria2 downloaded a refused name")


# --- resume -------------------------------------------------------------------------------

@scenario
def killed_download_resumes(ctx):
    cfg = base_config(install="1")
    ctx.w.serve(cfg)
    # aria2 records its progress in the control file once a minute (its default: the launcher's
    # session takes nothing from the user's aria2 configuration), so the download stops at half the
    # archive until the kill, which follows the first record.
    size = ctx.w.manifest["archive_size"]
    ctx.w.file_rules({"*": {"hold": str(size // 2)}})
    first = ctx.w.start_launcher(ctx.exe, name="launcher-first")
    road.wait_ready_option1(ctx.w, first)
    road.press_start(first)
    control = os.path.join(ctx.temp_dir(first), "quorval_client.7z.aria2")
    road.wait_file(control, 15)
    qv_e2e.wait_until(lambda: aria2_saved_bytes(control) > 0, 100, what="aria2 to record some progress")
    ctx.s.shot("killed-midway")
    first.kill()
    saved = aria2_saved_bytes(control)
    require(0 < saved < size, "aria2 recorded %d of %d bytes" % (saved, size))
    ranges = restart_and_install(ctx, cfg, "resumed")
    require(any(rg.startswith("bytes=") and not rg.startswith("bytes=0-") for rg in ranges),
            "the second run did not resume (ranges %s)" % ranges)


SCENARIOS.update(__import__("scenarios_failures").SCENARIOS)
SCENARIOS.update(__import__("scenarios_startup").SCENARIOS)
SCENARIOS.update(__import__("scenarios_progress_row").SCENARIOS)
SCENARIOS.update(__import__("scenarios_install").SCENARIOS)
SCENARIOS.update(__import__("scenarios_own_files").SCENARIOS)
SCENARIOS.update(__import__("scenarios_links").SCENARIOS)


SANITIZER_REPORT = re.compile(r"(WARNING|ERROR|FATAL): \w*Sanitizer|: runtime error: ")


def sanitizer_reports(out):
    """The first report line of each log in out that holds sanitizer reports."""
    found = []
    for root, _dirs, files in os.walk(out):
        for name in sorted(files):
            if not name.endswith(".log"):
                continue
            path = os.path.join(root, name)
            with open(path, errors="replace") as f:
                hits = [line.strip() for line in f if SANITIZER_REPORT.search(line)]
            if hits:
                found.append("%s: %d, first %s" % (os.path.relpath(path, out), len(hits), hits[0]))
    return found


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("name", nargs="?")
    ap.add_argument("--launcher")
    ap.add_argument("--cache")
    ap.add_argument("--out")
    ap.add_argument("--list", action="store_true")
    args = ap.parse_args(argv)
    if args.list:
        print("\n".join(SCENARIOS))
        return 0
    if args.name not in SCENARIOS or not (args.launcher and args.cache and args.out):
        ap.error("give a scenario name (--list shows them), --launcher, --cache and --out")
    if not os.path.isfile(args.launcher):
        print("no launcher at %s" % args.launcher)
        return 1
    out = os.path.abspath(args.out)
    if os.path.exists(out):
        shutil.rmtree(out)
    os.makedirs(out)
    started = time.monotonic()
    try:
        with qv_e2e.Session(out, args.name) as session:
            world = World(session, args.cache)
            ctx = Ctx(session, world, args.launcher)
            try:
                SCENARIOS[args.name](ctx)
            except BaseException:
                session.shot("failure")
                raise
        # In a sanitizer build, a report in any log (the launcher's own among them) fails the run,
        # whatever the launcher's exit code (it may end with _exit before the runtime exits).
        reports = sanitizer_reports(out)
        if reports:
            raise E2EError("sanitizer reports: " + "; ".join(reports))
    except (E2EError, AssertionError, OSError) as exc:
        traceback.print_exc()
        print("FAILED %s after %.1f s: %s" % (args.name, time.monotonic() - started, exc))
        for report in sanitizer_reports(out):  # often the reason a launcher exits 1
            print("sanitizer report in %s" % report)
        print("screenshots and logs: %s" % out)
        for log in sorted(os.listdir(out)):
            if log.endswith(".log"):
                with open(os.path.join(out, log), errors="replace") as f:
                    tail = f.read()[-3000:]
                if tail.strip():
                    print("--- %s ---\n%s" % (log, tail))
        return 1
    print("PASSED %s in %.1f s; screenshots in %s" % (args.name, time.monotonic() - started, out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
