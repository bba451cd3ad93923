"""End-to-end scenarios of the launcher's start: a link service that never answers, a broken 7-Zip
library beside the program, the desktop launcher when the desktop folder is missing and the
target path holds "%".

run_scenario.py merges SCENARIOS into its own table; each function takes its Ctx.
"""
import os
import shutil
import subprocess
import tempfile

import road
from qv_e2e import CAPTION_DEAD_LINES, CAPTION_INFO
from road import require
from scenarios_failures import file_size_limit
from world import base_config

SCENARIOS = {}
OK_BUTTON = 0
# The link service holds these answers far longer than the e2e launcher's request limits.
SILENT = {"delay_ms": 120000, "keep": True}


def scenario(fn):
    SCENARIOS[fn.__name__] = fn
    return fn


def launcher_log(launcher):
    with open(launcher.log_path, encoding="utf-8", errors="replace") as f:
        return f.read()


def failure_lines(launcher):
    return [line for line in launcher_log(launcher).splitlines() if line.startswith("quorval.failure:")]


def carried_library(ctx):
    """The 7-Zip library that the launcher carries: the one its build embedded."""
    cache = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(ctx.exe))), "CMakeCache.txt")
    import world
    with open(world.read_cmake_cache(cache, "QV_SEVEN_ZIP_LIBRARY"), "rb") as f:
        return f.read()


@scenario
def silent_link_service_config(ctx):
    # Both transports get the silent answer: the request and its fallback give up, the user reads
    # the configuration box with status 0 and the program ends.
    ctx.w.script("/Read_ini", [SILENT])
    launcher = ctx.w.start_launcher(ctx.exe)
    launcher.wait_main()
    ctx.w.wait_service_requests("/Read_ini", 1, launcher=launcher)
    launcher.answer_box(CAPTION_INFO, OK_BUTTON, timeout=90, shot="config-no-answer")
    require(launcher.wait_exit(10) == 0, "the launcher did not end after the configuration failed")
    lines = failure_lines(launcher)
    request = [line for line in lines if "cloud configuration request failed" in line]
    require(len(request) == 1 and "no data for" in request[0],
            "no single failure line that says why the request failed:\n" + launcher_log(launcher))
    require(any("请求云配置出错，响应码：0" in line for line in lines),
            "the text the user read is not logged:\n" + "\n".join(lines))
    require(not any("sign=" in line for line in lines), "the request token reached the log")
    require(not os.path.exists(ctx.seven_zip_file(launcher)), "the library was written before the configuration")


@scenario
def silent_link_service_resolution(ctx):
    # Both lines go through the service, which takes the requests and never answers them.
    ctx.w.serve(base_config())
    ctx.w.script("/vip_analysis", [SILENT])
    launcher = ctx.w.start_launcher(ctx.exe)
    launcher.wait_main()
    launcher.answer_box(CAPTION_DEAD_LINES, OK_BUTTON, timeout=60, shot="resolution-no-answer")
    require(launcher.wait_exit(10) == 0, "the launcher did not end after both lines failed")
    lines = failure_lines(launcher)
    requests = [line for line in lines if "line resolution request failed" in line]
    require(len(requests) == 2 and all("status 0" in line and "no data for" in line for line in requests),
            "not one failure line per line that says why its request failed:\n" + launcher_log(launcher))
    require(any(line.count("下载地址请求出错，响应码0") == 2 for line in lines),
            "the texts the user read are not logged:\n" + "\n".join(lines))
    require(not ctx.w.requests_to_file_host(), "something was downloaded")


@scenario
def truncated_seven_zip_library_installs(ctx):
    # What a start killed while writing the library leaves behind: its first half.
    library = carried_library(ctx)
    program_dir = os.path.join(ctx.s.out_dir, "program")
    os.makedirs(program_dir, exist_ok=True)
    with open(os.path.join(program_dir, "Vq7z.dll"), "wb") as f:
        f.write(library[:len(library) // 2])
    cfg = base_config(install="1")
    launcher, code, install = road.full_road(ctx.w, ctx.exe, cfg, ctx.s, progress_shots=False)
    require(launcher.program_dir == program_dir, "the launcher runs in %s" % launcher.program_dir)
    require(code == 0, "exit code %s" % code)
    ctx.check_install(launcher, cfg)
    road.wait_file(ctx.marker(install), 10)
    require(not os.path.exists(ctx.seven_zip_file(launcher)), "Vq7z.dll was not deleted")
    left = [n for n in os.listdir(program_dir) if n.startswith("Vq7z.dll")]
    require(not left, "temporary library files left: %s" % left)


@scenario
def desktop_folder_missing_and_percent_target(ctx):
    # No desktop folder in the user's home, and an install folder whose name holds "%": the
    # launcher makes the desktop folder, and its desktop launcher passes the desktop-entry check
    # and starts the game through GIO.
    desktop = os.path.join(ctx.w.home, "Desktop")
    shutil.rmtree(desktop)
    cfg = base_config(install="2", ink_name="Quorval", Create_folders="Quorval 100% %f")
    launcher, code, install = road.full_road(ctx.w, ctx.exe, cfg, ctx.s, progress_shots=False)
    require(code == 0, "exit code %s" % code)
    ctx.check_install(launcher, cfg)
    road.wait_file(ctx.marker(install), 10)
    entry = os.path.join(desktop, "Quorval.desktop")
    require(os.path.isfile(entry), "no desktop launcher in a new desktop folder %s" % desktop)
    require(os.access(entry, os.X_OK), "the desktop launcher is not executable")

    check = subprocess.run(["desktop-file-validate", entry], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=30, check=False)
    require(check.returncode == 0, "desktop-file-validate: %s" % check.stdout.decode(errors="replace"))
    # GIO starts it: the game leaves its marker again, in its own folder.
    os.remove(ctx.marker(install))
    env = {k: v for k, v in os.environ.items() if k not in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY")}
    env.update({"HOME": ctx.w.home, "QV_GAME_QUIET": "1"})
    launch = subprocess.run(["gio", "launch", entry], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            env=env, timeout=30, check=False)
    require(launch.returncode == 0, "gio launch: %s" % launch.stdout.decode(errors="replace"))
    road.wait_file(ctx.marker(install), 10)
    with open(ctx.marker(install)) as f:
        require("cwd=%s" % os.path.join(install, "bin") in f.read(), "GIO did not start the game in its folder")


def seven_zip_lines(launcher):
    return [line for line in failure_lines(launcher) if line.startswith("quorval.failure: 7-Zip library")]


def half_library_in(program_dir, library):
    """What a start killed while writing leaves: the first half of the library as "Vq7z.dll"."""
    half = library[:len(library) // 2]
    with open(os.path.join(program_dir, "Vq7z.dll"), "wb") as f:
        f.write(half)
    return half


def require_half_library_unchanged(program_dir, half):
    with open(os.path.join(program_dir, "Vq7z.dll"), "rb") as f:
        require(f.read() == half, "the half library beside the program was changed")
    left = [n for n in os.listdir(program_dir) if n.startswith("Vq7z.dll.")]
    require(not left, "temporary library files left: %s" % left)


@scenario
def half_seven_zip_library_in_unwritable_folder_installs(ctx):
    """A half "Vq7z.dll" in a program folder the launcher cannot write (a root-owned folder with the
    launcher run as nobody; as another user, a read-only folder): the launcher loads a private copy
    of its library and installs into the folder the user picks."""
    library = carried_library(ctx)
    work = tempfile.mkdtemp(prefix="qv-e2e-sevenzip-")
    try:
        os.chmod(work, 0o755)
        home, runtime, chosen = (os.path.join(work, n) for n in ("home", "runtime", "chosen"))
        for folder in (home, runtime, chosen):
            os.makedirs(folder, mode=0o700)
        program = os.path.join(work, "program")
        os.makedirs(program)
        shutil.copy2(ctx.exe, program)
        half = half_library_in(program, library)
        os.chmod(program, 0o555)
        prefix = road.as_other_user((home, runtime, chosen))
        cfg = base_config(install="1", Pick_install="1")
        ctx.w.serve(cfg)
        launcher = ctx.w.start_launcher(ctx.exe, home=home, work_dir=work, command_prefix=prefix,
                                        extra_env={"XDG_RUNTIME_DIR": runtime})
        road.wait_ready_option1(ctx.w, launcher)
        # The folder is picked once the start has put its hint into the path box.
        ctx.w.wait_service_requests("/vip_analysis", 1, launcher=launcher)
        launcher.choose_folder(chosen)
        road.press_start(launcher)
        require(road.finish_install(launcher) == 0, "the install did not end with 0")
        install = ctx.check_install(launcher, cfg, base=chosen)
        road.wait_file(ctx.marker(install), 10)
        require_half_library_unchanged(program, half)
        lines = seven_zip_lines(launcher)
        require(len(lines) == 1 and "not written" in lines[0],
                "not one failure line that says why the library was not written:\n" + launcher_log(launcher))
    finally:
        road.remove_tree_made_unwritable(work)


@scenario
def half_seven_zip_library_under_file_size_limit_reports_clearly(ctx):
    """A file-size limit below the library's size: no copy of the library can be written, beside
    the program or in memory. The half "Vq7z.dll" there is never loaded; the launcher starts, downloads
    and says that the library could not be loaded."""
    ctx.s.install_fake_opener()
    library = carried_library(ctx)
    limit = 1024 * 1024
    require(ctx.w.manifest["archive_size"] < limit < len(library), "the archive or the library does not fit the limit")
    program = os.path.join(ctx.s.out_dir, "program")
    os.makedirs(program, exist_ok=True)
    half = half_library_in(program, library)
    cfg = base_config(install="1")
    ctx.w.serve(cfg)
    launcher = ctx.w.start_launcher(ctx.exe, preexec_fn=file_size_limit(limit))
    road.wait_ready_option1(ctx.w, launcher)
    road.press_start(launcher)
    launcher.answer_box(CAPTION_INFO, OK_BUTTON, timeout=60, shot="library-not-loaded")
    require(launcher.wait_exit(10) == 0, "the launcher did not end with 0 after the box")
    require(ctx.s.opened() == [ctx.temp_dir(launcher)], "opened %s" % ctx.s.opened())
    require(not os.path.exists(road.install_dir_of(launcher, cfg) + "/bin"), "something was installed")
    require_half_library_unchanged(program, half)
    lines = seven_zip_lines(launcher)
    require(len(lines) == 2 and all("file-size limit" in line for line in lines),
            "not one failure line per road that says why:\n" + launcher_log(launcher))
    require(any("the 7-Zip library is not loaded" in line for line in failure_lines(launcher)),
            "the box the user read is not logged:\n" + launcher_log(launcher))


# Runs after the namespace prefix: makes the launcher's folder a small file system of its own
# holding what was there, fills it to the last byte and starts the launcher ($1) from it.
FULL_DISK_SCRIPT = r'''
set -e
folder=$(dirname "$1")
keep=$(mktemp -d)
cp -a "$folder"/. "$keep"/
mount -t tmpfs -o "size=$QV_FULL_DISK_SIZE" tmpfs "$folder"
cp -a "$keep"/. "$folder"/
rm -rf "$keep"
cat /dev/zero > "$folder/filler" 2>/dev/null || true
exec "$1"
'''


def private_mount_prefix():
    """argv words that give the launcher a private mount namespace in which it may mount, or None
    with the reason when this machine does not allow one."""
    prefix = ("unshare", "--mount", "--propagation", "private")
    if os.geteuid() != 0:
        prefix = ("unshare", "--user", "--map-root-user", "--mount", "--propagation", "private")
    probe_dir = tempfile.mkdtemp(prefix="qv-e2e-mount-probe-")
    try:
        probe = subprocess.run(list(prefix) + ["mount", "-t", "tmpfs", "-o", "size=4k", "tmpfs", probe_dir],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=30, check=False)
    finally:
        os.rmdir(probe_dir)
    if probe.returncode != 0:
        return None, probe.stdout.decode(errors="replace").strip()
    return prefix, ""


@scenario
def half_seven_zip_library_on_full_disk_installs(ctx):
    """A half "Vq7z.dll" in a program folder on a full disk (a tmpfs of the launcher's own mount
    namespace, filled up): the library cannot be written there, a private copy in memory is loaded
    and the launcher installs into the folder the user picks."""
    prefix, why = private_mount_prefix()
    if prefix is None:
        print("SKIPPED: no private mount namespace with a tmpfs here: %s" % why)
        return
    library = carried_library(ctx)
    program = os.path.join(ctx.s.out_dir, "program")
    os.makedirs(program, exist_ok=True)
    shutil.copy2(ctx.exe, program)
    half = half_library_in(program, library)
    size = os.path.getsize(ctx.exe) + len(half) + 256 * 1024
    chosen = os.path.join(ctx.s.out_dir, "chosen")
    os.makedirs(chosen)
    cfg = base_config(install="1", Pick_install="1")
    ctx.w.serve(cfg)
    launcher = ctx.w.start_launcher(ctx.exe, command_prefix=prefix + ("sh", "-c", FULL_DISK_SCRIPT, "full-disk"),
                                    extra_env={"QV_FULL_DISK_SIZE": str(size)})
    road.wait_ready_option1(ctx.w, launcher)
    ctx.w.wait_service_requests("/vip_analysis", 1, launcher=launcher)
    # The launcher's own view of its folder, through its mount namespace.
    seen = os.path.join("/proc", str(launcher.proc.pid), "root") + program
    require(os.path.exists(os.path.join(seen, "filler")), "the launcher does not run on the full file system")
    require_half_library_unchanged(seen, half)
    launcher.choose_folder(chosen)
    road.press_start(launcher)
    require(road.finish_install(launcher) == 0, "the install did not end with 0")
    install = ctx.check_install(launcher, cfg, base=chosen)
    road.wait_file(ctx.marker(install), 10)
    lines = seven_zip_lines(launcher)
    require(len(lines) == 1 and "not written" in lines[0] and "No space left on device" in lines[0],
            "not one failure line that says the disk is full:\n" + launcher_log(launcher))


@scenario
def closed_standard_descriptors_install(ctx):
    """Started with standard error closed (as "2>&-" or a starter that closes its own descriptors
    does), and with all three closed: each closed one is /dev/null in the running launcher, so
    nothing it or a library writes to standard error lands in its X connection or a file of its
    own, and it installs and starts the game as usual."""
    for label, closed in (("stderr-closed", (2,)), ("all-closed", (0, 1, 2))):
        def close_them(fds=closed):
            for fd in fds:
                os.close(fd)
        cfg = base_config(install="1")
        ctx.w.serve(cfg)
        work = os.path.join(ctx.s.out_dir, label)
        launcher = ctx.w.start_launcher(ctx.exe, name="launcher-" + label, work_dir=work, preexec_fn=close_them)
        road.wait_ready_option1(ctx.w, launcher)
        held = {fd: os.readlink("/proc/%d/fd/%d" % (launcher.proc.pid, fd)) for fd in closed}
        require(all(target == "/dev/null" for target in held.values()),
                "closed standard descriptors hold other files: %s" % held)
        road.press_start(launcher, shot_label="downloading-" + label)
        require(road.finish_install(launcher) == 0, "the install with %s ended otherwise" % label)
        road.wait_file(ctx.marker(ctx.check_install(launcher, cfg)), 10)
