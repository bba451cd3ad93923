"""Steps of the launcher's road that several runs share (the demo's self-driven run and the tests)."""
import os
import shutil
import time

import qv_e2e
from qv_e2e import CAPTION_INFO, E2EError


def by_aria2(request):
    """A request of the file host's log that aria2 sent: it asks for a digest of what it
    downloads; the HTTP engine never does."""
    return "Want-Digest" in request["headers"]


def program_dir(launcher):
    return launcher.program_dir


def install_dir_of(launcher, config, base=None):
    """Where the launcher installs: the chosen folder (or its own folder) plus Create_folders."""
    base = base or launcher.program_dir
    sub = config.get("Create_folders", "").replace("\\", "/")
    return os.path.join(base, sub) if sub else base


def wait_ready_option1(world, launcher, shot=True):
    """Line option 1: waits for the window, the configuration request and the line resolution (the
    start button enabled)."""
    launcher.wait_main()
    if shot:
        launcher.session.shot("startup")
    world.wait_service_requests("/Read_ini", 1, launcher=launcher)
    launcher.wait_start_enabled()


def press_start(launcher, shot_label="downloading"):
    """Presses the start button once it is enabled, until the launcher shows that it took the press
    (the window switches to its progress look: returns "taken") or shows an information box (the
    folder question: returns "also")."""
    how = launcher.press_start_button(timeout=30.0, also=lambda: launcher.box(CAPTION_INFO) is not None)
    if shot_label and how == "taken":
        launcher.session.shot(shot_label)
    return how


def finish_install(launcher, timeout=60.0, shot="install-finished"):
    """The install end shows one information box; OK ends the launcher. Returns its exit code."""
    launcher.answer_box(CAPTION_INFO, 0, timeout=timeout, shot=shot)
    return launcher.wait_exit(20.0)


def install_run(ctx, config, name, shot_label, **options):
    """Starts the launcher, presses start and lets the install end with 0, checks every installed
    file and that the game started; returns the launcher and the Range headers of the GET requests
    this run sent to the file host ("" for a request without one). options: as World.start_launcher."""
    before = len(ctx.w.requests_to_file_host())
    launcher = ctx.w.start_launcher(ctx.exe, name=name, **options)
    wait_ready_option1(ctx.w, launcher)
    press_start(launcher, shot_label=shot_label)
    code = finish_install(launcher, timeout=60)
    require(code == 0, "the install of %s ended with %s" % (name, code))
    install = ctx.check_install(launcher, config)  # every file byte for byte
    wait_file(ctx.marker(install), 10)
    later = ctx.w.requests_to_file_host()[before:]
    return launcher, [r["headers"].get("Range", "") for r in later if r["method"] == "GET"]


def as_other_user(folders):
    """As root (where a read-only mode stops nothing): gives `folders`, with what they hold, to
    nobody and returns the command prefix that runs the launcher as nobody; otherwise ()."""
    if os.geteuid() != 0:
        return ()
    for folder in folders:
        for root, dirs, files in os.walk(folder):
            for name in [root] + [os.path.join(root, n) for n in dirs + files]:
                shutil.chown(name, "nobody", "nogroup")
    return ("setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups")


def remove_tree_made_unwritable(folder):
    """Removes a folder a scenario made read-only (the launcher's folders while it ran)."""
    for root, _dirs, _files in os.walk(folder):
        os.chmod(root, 0o755)
    shutil.rmtree(folder, ignore_errors=True)


def wait_file(path, timeout=20.0):
    qv_e2e.wait_until(lambda: os.path.exists(path), timeout, what=path)


def full_road(world, exe, config, session, progress_shots=True, download_seconds=0):
    """Start, resolve, download, install with the given configuration (install mode 1 or 2); returns
    (launcher, exit code, install folder). download_seconds > 0 slows the file host down so that the
    download takes about that long (for pictures of the progress)."""
    if download_seconds > 0:
        rate = max(4096, world.manifest["archive_size"] // download_seconds)
        world.file_rules({"*": {"rate": str(rate)}})
    world.serve(config)
    launcher = world.start_launcher(exe)
    wait_ready_option1(world, launcher)
    press_start(launcher)
    if progress_shots:
        # A few pictures while the download and the install run (the file host may be slowed).
        for i in range(3):
            time.sleep(0.7)
            if launcher.box(CAPTION_INFO) or not launcher.proc.alive():
                break
            session.shot("progress-%d" % (i + 1))
    code = finish_install(launcher)
    return launcher, code, install_dir_of(launcher, config)


def require(condition, message):
    if not condition:
        raise E2EError(message)
