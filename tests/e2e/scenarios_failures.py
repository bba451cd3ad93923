"""End-to-end scenarios of downloads that go wrong: a connection cut midway, a full disk, closing
during an aria2 download, addresses that are not HTTP(S), a download folder that cannot be made, a
server file name longer than Linux takes, and a damaged archive. Registered into run_scenario.py's
table.

A failed download must end in the download-failure box (caption "温馨提示", like every information
box), leave its reason on standard error, extract nothing and claim no success; what arrived stays,
so that the next start in the same folder resumes it.
"""
import hashlib
import os
import resource
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import urllib.parse

import qv_e2e
import road
from aria2_control import saved_bytes
from qv_e2e import CAPTION_DEAD_LINES, CAPTION_INFO, CAPTION_QUESTION
from road import require
from world import ARCHIVE_NAME, PROVIDER_NUMBER, base_config, read_cmake_cache

SCENARIOS = {}
OK_BUTTON = 0
SIDE_SUFFIX = ".curldownload"
FAILURE_LOG = "quorval.failure: download failed:"
MIB = 1024 * 1024


def scenario(fn):
    SCENARIOS[fn.__name__] = fn
    return fn


def sha256_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def direct_line_config(ctx, **overrides):
    cfg = base_config(Netdisk_1=PROVIDER_NUMBER["固定直链"], **overrides)
    cfg["ShareLink_1"] = ctx.w.direct_link()
    return cfg


def end_with_failure_box(ctx, launcher, reason="", timeout=30.0, shot="download-failed", captions=(CAPTION_INFO,)):
    """The failure box appears; OK ends the launcher with 0; its standard error holds the logged
    reason. Returns the launcher's log."""
    def box():
        launcher._check_alive("waiting for the failure box")
        return next((c for c in captions if launcher.box(c)), None)
    caption = qv_e2e.wait_until(box, timeout, what="a failure box")
    launcher.answer_box(caption, OK_BUTTON, shot=shot)
    code = launcher.wait_exit(10)
    require(code == 0, "the launcher ended with %s after the failure box" % code)
    log = ctx.s.log_text(launcher.proc.name)
    require("quorval.failure:" in log, "standard error holds no failure line:\n" + log[-2000:])
    if reason:
        lines = [line for line in log.splitlines() if line.startswith(FAILURE_LOG)]
        require(any(reason in line for line in lines), "no logged reason %r in %s" % (reason, lines))
    require("extraction failed" not in log, "a failed download went to the extractor:\n" + log[-2000:])
    return log


# --- a connection cut midway (HTTP engine) -----------------------------------------------------

def cut_http_start(ctx, cfg, name="launcher-first"):
    """With aria2 broken, serves `cfg` and cuts every download at two fifths: one start on the HTTP
    engine ends with the failure box. Returns the launcher."""
    ctx.s.install_fake_opener()
    ctx.w.break_aria2()
    ctx.w.serve(cfg)
    ctx.w.file_rules({"*": {"cut": str(ctx.w.manifest["archive_size"] * 2 // 5)}})
    launcher = ctx.w.start_launcher(ctx.exe, name=name)
    road.wait_ready_option1(ctx.w, launcher)
    road.press_start(launcher)
    end_with_failure_box(ctx, launcher, shot="cut-download-failed")
    return launcher


def cut_then_resume(ctx, mode):
    cfg = direct_line_config(ctx, install=mode)
    size = ctx.w.manifest["archive_size"]
    first = cut_http_start(ctx, cfg)
    temp = ctx.temp_dir(first)
    body = os.path.join(temp, ARCHIVE_NAME)
    require(os.path.isfile(body) and 0 < os.path.getsize(body) < size,
            "the partial download is gone: %s" % (os.listdir(temp) if os.path.isdir(temp) else "no folder"))
    require(os.path.isfile(body + SIDE_SUFFIX), "the resume record is gone: %s" % os.listdir(temp))
    require(not os.path.exists(road.install_dir_of(first, cfg)), "a cut download was extracted")
    require(ctx.s.opened() == [], "a failed download opened %s" % ctx.s.opened())
    kept = os.path.getsize(body)

    # The next start in the same folder resumes at what was kept.
    before = len(ctx.w.requests_to_file_host())
    ctx.w.file_rules({})
    second = ctx.w.start_launcher(ctx.exe, name="launcher-second")
    road.wait_ready_option1(ctx.w, second)
    road.press_start(second, shot_label="resumed")
    if mode == "4":
        second.answer_box(CAPTION_INFO, OK_BUTTON, timeout=60, shot="download-finished")
        require(second.wait_exit(10) == 0, "mode 4 did not end after the download")
        require(sha256_of(body) == ctx.w.manifest["archive_sha256"], "the resumed archive differs")
        require(ctx.s.opened() == [temp], "opened %s" % ctx.s.opened())
    else:
        require(road.finish_install(second, timeout=60) == 0, "the resumed install did not end with 0")
        install = ctx.check_install(second, cfg)
        road.wait_file(ctx.marker(install), 10)
    ranges = [r["headers"].get("Range", "") for r in ctx.w.requests_to_file_host()[before:] if r["method"] == "GET"]
    require("bytes=%d-" % kept in ranges, "the second run did not resume at %d (ranges %s)" % (kept, ranges))


@scenario
def http_cut_download_mode4_fails_then_resumes(ctx):
    cut_then_resume(ctx, "4")


@scenario
def http_cut_download_mode1_fails_then_resumes(ctx):
    cut_then_resume(ctx, "1")


@scenario
def http_cut_then_refused_resume_installs(ctx):
    """The first start is cut; by the second the file has changed under its name and the host
    refuses every resume range (416): the kept part is dropped and the archive comes whole."""
    cfg = direct_line_config(ctx, install="1")
    size = ctx.w.manifest["archive_size"]
    first = cut_http_start(ctx, cfg)
    body = os.path.join(ctx.temp_dir(first), ARCHIVE_NAME)
    require(os.path.isfile(body) and 0 < os.path.getsize(body) < size, "no partial download was kept")
    kept = os.path.getsize(body)

    ctx.w.file_rules({"*": {"refuse_ranges": "1"}})
    second, ranges = road.install_run(ctx, cfg, "launcher-second", "restarted")
    require("bytes=%d-" % kept in ranges, "the second run did not ask to resume at %d (ranges %s)" % (kept, ranges))
    require(ranges[-1] == "", "the archive was not fetched again from its start (ranges %s)" % ranges)
    log = ctx.s.log_text(second.proc.name)
    require("quorval.failure:" not in log, "a download that recovered logged a failure:\n" + log[-2000:])


# --- a full disk -------------------------------------------------------------------------------

def file_size_limit(limit):
    """Runs in the launcher's child before exec: writes past `limit` bytes fail with EFBIG instead
    of killing the process (SIGXFSZ stays ignored across exec)."""
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return apply


class SmallDisk:
    """A tmpfs of `size` bytes mounted on `folder`: a disk that is really full (needs root and a
    kernel that lets this process mount). grow() frees space keeping what is there; stop() unmounts."""

    def __init__(self, folder, size):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % size, "tmpfs", folder],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0

    def grow(self, size):
        subprocess.run(["mount", "-o", "remount,size=%d" % size, self.folder], check=True)

    def stop(self):
        if self.mounted:
            subprocess.run(["umount", self.folder], check=False)
            self.mounted = False


def disk_full(ctx, http, mode, work_dir=None, small_disk=None):
    """Without small_disk a file-size limit stands in for the full disk: no file may grow past a
    limit that leaves room for the 7-Zip library written beside the program, not for the archive."""
    ctx.s.install_fake_opener()
    if http:
        ctx.w.break_aria2()
    library = os.path.getsize(read_cmake_cache(ctx.w.settings_cache, "QV_SEVEN_ZIP_LIBRARY"))
    limit = library + 512 * 1024
    ctx.w.remake_archive(limit // 1024 + 1024)
    require(ctx.w.manifest["archive_size"] > limit, "the archive fits under the limit")
    cfg = direct_line_config(ctx, install=mode)
    ctx.w.serve(cfg)
    opened_before = len(ctx.s.opened())
    options = {} if small_disk else {"preexec_fn": file_size_limit(limit)}
    launcher = ctx.w.start_launcher(ctx.exe, name="launcher-mode" + mode, work_dir=work_dir, **options)
    road.wait_ready_option1(ctx.w, launcher)
    road.press_start(launcher)
    end_with_failure_box(ctx, launcher, timeout=60, shot="disk-full-mode" + mode)
    opened = ctx.s.opened()[opened_before:]
    require(opened == [], "a download that did not fit opened %s" % opened)
    require(not os.path.exists(road.install_dir_of(launcher, cfg)), "a download that did not fit was extracted")
    return launcher, cfg


@scenario
def disk_full_on_aria2_path_fails(ctx):
    # aria2 fails first; the HTTP engine takes over and fails too: the failure box, not success.
    disk_full(ctx, http=False, mode="4")


@scenario
def disk_full_on_http_path_fails(ctx):
    disk_full(ctx, http=True, mode="1")


def folder_listing(folder):
    return {name: os.path.getsize(os.path.join(folder, name)) for name in sorted(os.listdir(folder))}


@scenario
def disk_full_on_aria2_path_then_room_finishes(ctx):
    """After the full disk, space is freed and the launcher starts again in the same folder: the
    download ends with one complete archive under the server's name and nothing beside it in
    download-only mode 4, or installs from it in mode 1. The full disk is a file-size limit, and
    also a 2 MiB tmpfs on the download folder where this may mount one."""
    rounds = [("limit", "4"), ("limit", "1"), ("tmpfs", "4")]
    for disk_kind, mode in rounds:
        work = os.path.join(ctx.s.out_dir, "%s-mode%s" % (disk_kind, mode))
        temp = os.path.join(work, "program", "TandorTemp")
        disk = None
        if disk_kind == "tmpfs":
            disk = SmallDisk(temp, 2 * MIB)
            ctx.s._procs.append(disk)  # unmounted with the session
            if not disk.mounted:
                print("tmpfs round skipped: no tmpfs can be mounted here")
                continue
        print("round: %s, mode %s" % (disk_kind, mode))
        first, cfg = disk_full(ctx, http=False, mode=mode, work_dir=work, small_disk=disk is not None)
        left = folder_listing(temp) if os.path.isdir(temp) else {}
        print("left by the full disk: %s" % left)
        if disk is not None:
            disk.grow(64 * MIB)
        opened_before = len(ctx.s.opened())
        second = ctx.w.start_launcher(ctx.exe, name="launcher-room-%s-mode%s" % (disk_kind, mode), work_dir=work)
        road.wait_ready_option1(ctx.w, second)
        road.press_start(second, shot_label="room-%s-mode%s" % (disk_kind, mode))
        if mode == "4":
            second.answer_box(CAPTION_INFO, OK_BUTTON, timeout=60, shot="download-finished-" + disk_kind)
            qv_e2e.wait_until(lambda: len(ctx.s.opened()) > opened_before, 10, what="the download folder to be opened")
            require(ctx.s.opened()[opened_before:] == [temp], "opened %s" % ctx.s.opened()[opened_before:])
            require(sha256_of(os.path.join(temp, ARCHIVE_NAME)) == ctx.w.manifest["archive_sha256"],
                    "the archive differs from the served one")
            beside = {name: size for name, size in folder_listing(temp).items() if name != ARCHIVE_NAME}
            require(not beside, "beside the archive the download folder holds %s" % beside)
            # aria2's download-only end keeps the window open; the close button ends it.
            second.click_control("close")
            second.answer_box(CAPTION_QUESTION, OK_BUTTON, shot="close-after-download-" + disk_kind)
            require(second.wait_exit(10) == 0, "closing did not end the launcher with 0")
        else:
            require(road.finish_install(second, timeout=60) == 0, "the install did not end with 0")
            install = ctx.check_install(second, cfg)
            road.wait_file(ctx.marker(install), 10)


# --- closing during an aria2 download ------------------------------------------------------------

@scenario
def close_during_aria2_download_keeps_progress(ctx):
    ctx.w.remake_archive(6 * 1024)
    size = ctx.w.manifest["archive_size"]
    # The direct line: one connection (the file is below aria2's split size), so what aria2 saved
    # is the front of the file.
    cfg = direct_line_config(ctx, install="1")
    ctx.w.serve(cfg)
    # The download stops at 4 MiB until the close.
    ctx.w.file_rules({"*": {"hold": str(4 * MIB)}})
    # The user's own aria2 configuration names a session file, which aria2 writes over when its
    # session is finalised, and holds a value aria2 refuses: the launcher's session takes none of
    # it, so the download runs on aria2 and the file stays as it was.
    user_session = os.path.join(ctx.s.out_dir, "user-aria2.session")
    with open(user_session, "wb") as f:
        f.write(b"http://example.invalid/old.iso\n out=old.iso\n")
    ctx.w.aria2_user_config("save-session=%s\nmax-connection-per-server=0\n" % user_session)
    session_before = sha256_of(user_session)
    first = ctx.w.start_launcher(ctx.exe, name="launcher-first")
    road.wait_ready_option1(ctx.w, first)
    road.press_start(first)
    ctx.w.wait_download_held(first)
    first.click_control("close")
    first.answer_box(CAPTION_QUESTION, OK_BUTTON, shot="close-during-aria2")
    require(first.wait_exit(15) == 0, "closing did not end the launcher with 0")
    require(sha256_of(user_session) == session_before, "closing changed the user's aria2 session file")
    control = os.path.join(ctx.temp_dir(first), ARCHIVE_NAME + ".aria2")
    saved = saved_bytes(control)
    require(saved >= 2 * MIB, "aria2 recorded %d bytes at the close (control file %s)"
            % (saved, "present" if os.path.exists(control) else "missing"))

    sent_before = ctx.w.file_host_sent_bytes()
    before = len(ctx.w.requests_to_file_host())
    # The plain GET that aria2 drops sends no body, so that none of it is counted as fetched.
    ctx.w.file_rules({"*": {"hold_unranged": "0"}})
    second = ctx.w.start_launcher(ctx.exe, name="launcher-second")
    road.wait_ready_option1(ctx.w, second)
    road.press_start(second, shot_label="resumed")
    require(road.finish_install(second, timeout=60) == 0, "the resumed install did not end with 0")
    install = ctx.check_install(second, cfg)
    road.wait_file(ctx.marker(install), 10)
    fetched = ctx.w.file_host_sent_bytes() - sent_before
    gets = [r for r in ctx.w.requests_to_file_host()[before:] if r["method"] == "GET"]
    starts = []
    for r in gets:
        rng = r["headers"].get("Range", "")
        starts.append(int(rng[6:].split("-")[0]) if rng.startswith("bytes=") else 0)
    # aria2 opens with one plain GET to learn the size and drops it; every ranged request starts at
    # or after what was saved (1 MiB pieces: at most the piece in flight is fetched again).
    ranged = [start for start in starts if start > 0]
    require(gets and ranged and min(ranged) >= saved - MIB,
            "the second run fetched again from %s (saved %d)" % (starts, saved))
    require(fetched <= size - saved + MIB, "the second run fetched %d of %d bytes although %d were saved"
            % (fetched, size, saved))
    require(sha256_of(user_session) == session_before, "the install changed the user's aria2 session file")


# --- addresses that are not HTTP(S) ----------------------------------------------------------

class ConnectionRecorder:
    """A listener on 127.0.0.1 that greets like an FTP server and records every connection."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.sock.settimeout(0.2)
        self.port = self.sock.getsockname()[1]
        self.connections = []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        while not self._stop.is_set():
            try:
                conn, peer = self.sock.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            self.connections.append(peer)
            try:
                conn.sendall(b"220 ready\r\n")
            except OSError:
                pass
            conn.close()

    def stop(self):
        self._stop.set()
        self._thread.join(5)
        self.sock.close()


def non_http_addresses(ctx, http):
    ctx.s.install_fake_opener()
    if http:
        ctx.w.break_aria2()
    ftp = ConnectionRecorder()
    ctx.s._procs.append(ftp)  # stopped with the session
    # The harness lists 127.0.0.1 in no_proxy, so nothing but the engine itself stands between a
    # redirect and the FTP listener.
    targets = {"file": "file:///etc/passwd", "ftp": "ftp://127.0.0.1:%d/%s" % (ftp.port, ARCHIVE_NAME)}
    for kind, target in sorted(targets.items()):
        for place in ("direct-line", "download-redirect"):
            label = "%s-%s" % (place, kind)
            if place == "direct-line":
                # The direct line's own redirect points there.
                cfg = base_config(install="4", Netdisk_1=PROVIDER_NUMBER["固定直链"])
                cfg["ShareLink_1"] = "%s/direct/%s?status=302&location=%s" % (
                    ctx.w.service, ARCHIVE_NAME, urllib.parse.quote(target, safe=""))
            else:
                # The line resolves to the file host, which redirects the download there.
                cfg = base_config(install="4")
            links = {}
            if place == "download-redirect":
                links[cfg["ShareLink_1"]] = {"Download": ctx.w.file_url + "?redirect=" + urllib.parse.quote(target, safe=""),
                                             "Referer": "https://pan.quark.example/", "Cookie": "__pus=demo-cookie"}
            ctx.w.serve(cfg, links)  # line 2 is dead: nothing else can succeed
            redirects_before = len(served_redirects(ctx, place))
            work = os.path.join(ctx.s.out_dir, label)
            launcher = ctx.w.start_launcher(ctx.exe, name="launcher-" + label, work_dir=work)
            road.wait_ready_option1(ctx.w, launcher, shot=False)
            road.press_start(launcher, shot_label=None)
            end_with_failure_box(ctx, launcher, timeout=30, shot=label, captions=(CAPTION_INFO, CAPTION_DEAD_LINES))
            require(ctx.s.opened() == [], "%s: a failed download opened %s" % (label, ctx.s.opened()))
            temp = ctx.temp_dir(launcher)
            for name in os.listdir(temp) if os.path.isdir(temp) else []:
                path = os.path.join(temp, name)
                with open(path, "rb") as f:
                    require(b"root:" not in f.read(), "%s: /etc/passwd was copied to %s" % (label, path))
            require(not ftp.connections, "%s: the FTP listener was reached: %s" % (label, ftp.connections))
            require(len(served_redirects(ctx, place)) > redirects_before,
                    "%s: the redirect was never asked for, so nothing was tested" % label)


def served_redirects(ctx, place):
    """Requests answered with the redirect: the direct line's own at the link service, the
    download's at the file host (the redirect query makes it answer 302)."""
    if place == "direct-line":
        return [e for e in ctx.w.service_log() if e["path"].startswith("/direct/")]
    return [r for r in ctx.w.requests_to_file_host() if "redirect=" in r["path"]]


@scenario
def non_http_addresses_fail_on_aria2_path(ctx):
    non_http_addresses(ctx, http=False)


@scenario
def non_http_addresses_fail_on_http_path(ctx):
    non_http_addresses(ctx, http=True)


# --- a download folder that cannot be made ---------------------------------------------------

@scenario
def own_folder_not_writable_fails_clearly(ctx):
    """The launcher runs as nobody from a folder it cannot write, with the own-folder choice: its
    download folder cannot be made, on the aria2 path and on the HTTP path."""
    work_root = tempfile.mkdtemp(prefix="qv-e2e-readonly-")
    try:
        os.chmod(work_root, 0o755)
        ctx.w.serve(base_config(install="1", Pick_install="0"))
        for label, broken in (("aria2", False), ("http", True)):
            work = os.path.join(work_root, label)
            home = os.path.join(work, "home")
            runtime = os.path.join(work, "runtime")
            for folder in (home, runtime):
                os.makedirs(folder, mode=0o700)
            if broken:
                ctx.w.break_aria2(home)
            # The program folder belongs to someone else (root) or is read-only.
            program = os.path.join(work, "program")
            os.makedirs(program)
            shutil.copy2(ctx.exe, program)
            os.chmod(program, 0o555)
            prefix = road.as_other_user((home, runtime))
            launcher = ctx.w.start_launcher(ctx.exe, name="launcher-" + label, home=home, work_dir=work,
                                            command_prefix=prefix, extra_env={"XDG_RUNTIME_DIR": runtime})
            road.wait_ready_option1(ctx.w, launcher, shot=False)
            road.press_start(launcher, shot_label=None)
            end_with_failure_box(ctx, launcher, reason="无法创建目录", timeout=30, shot="no-folder-" + label)
            require(not os.path.exists(ctx.temp_dir(launcher)), "the download folder exists after all")
    finally:
        road.remove_tree_made_unwritable(work_root)


# --- a server file name longer than Linux takes ----------------------------------------------

@scenario
def long_chinese_file_name_installs(ctx):
    # 86 Chinese characters are 258 bytes in UTF-8: over Linux's 255-byte name limit.
    stem = ("快乐游戏客户端完整版" * 9)[:86]
    served = stem + ".7z"
    ctx.w.break_aria2()
    cfg = base_config(install="1", install_Delete_zip="1")
    ctx.w.serve(cfg)
    ctx.w.file_rules({"*": {"cd": "attachment; filename*=UTF-8''" + urllib.parse.quote(served)}})
    launcher = ctx.w.start_launcher(ctx.exe)
    road.wait_ready_option1(ctx.w, launcher)
    road.press_start(launcher)
    require(road.finish_install(launcher, timeout=60) == 0, "the install did not end with 0")
    install = ctx.check_install(launcher, cfg)
    road.wait_file(ctx.marker(install), 10)
    names = os.listdir(ctx.temp_dir(launcher))
    require(any(n.endswith(".7z") and n.startswith(stem[:20]) and len(n.encode()) <= 255 for n in names),
            "no shortened archive name kept: %s" % names)


# --- a damaged archive -------------------------------------------------------------------------

@scenario
def damaged_archive_install_failure_removes_library(ctx):
    """The host serves only the first half of the archive: it downloads as served and cannot be
    extracted. On the aria2 path that ends in "安装失败1", on the HTTP path in "安装失败2": the
    download folder is opened for the user, the download stays, and "Vq7z.dll" is deleted as at
    every other end of the program."""
    ctx.s.install_fake_opener()
    served = os.path.join(ctx.w.www, ARCHIVE_NAME)
    with open(served, "rb") as f:
        whole = f.read()
    with open(served, "wb") as f:
        f.write(whole[:len(whole) // 2])
    cfg = direct_line_config(ctx, install="1")
    ctx.w.serve(cfg)
    # aria2 first: the broken aria2 configuration of the HTTP road stays in the shared HOME.
    for label, http in (("aria2", False), ("http", True)):
        if http:
            ctx.w.break_aria2()
        requests_before = len(ctx.w.requests_to_file_host())
        opened_before = len(ctx.s.opened())
        launcher = ctx.w.start_launcher(ctx.exe, name="launcher-" + label,
                                        work_dir=os.path.join(ctx.s.out_dir, label))
        road.wait_ready_option1(ctx.w, launcher, shot=False)
        road.press_start(launcher, shot_label=None)
        library = ctx.seven_zip_file(launcher)
        require(os.path.isfile(library), "%s: no Vq7z.dll was written, so its removal tests nothing" % label)
        launcher.answer_box(CAPTION_INFO, OK_BUTTON, timeout=60, shot="install-failed-" + label)
        require(launcher.wait_exit(10) == 0, "%s: the launcher did not end with 0 after the install failure" % label)
        log = ctx.s.log_text(launcher.proc.name)
        require("quorval.failure: extraction failed:" in log, "%s: no extraction failure was logged:\n%s"
                % (label, log[-2000:]))
        downloads = [r for r in ctx.w.requests_to_file_host()[requests_before:] if r["method"] == "GET"]
        require(downloads and any(map(road.by_aria2, downloads)) != http,
                "%s: downloaded by the wrong engine" % label)
        temp = ctx.temp_dir(launcher)
        require(ctx.s.opened()[opened_before:] == [temp], "%s: opened %s instead of the download folder"
                % (label, ctx.s.opened()[opened_before:]))
        require(os.path.isfile(os.path.join(temp, ARCHIVE_NAME)), "%s: the download is gone" % label)
        require(not os.path.exists(library), "%s: Vq7z.dll stays after the install failure" % label)
