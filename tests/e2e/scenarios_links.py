"""End-to-end scenarios of links a user left where the launcher writes or deletes: the download
folder itself, the desktop launcher's name, the name aria2 saves its control file through, the name
aria2 gives the archive after the address. The launcher replaces, removes or passes over the link;
the user's file behind it stays byte for byte. Registered into run_scenario.py's table."""
import os

import road
from road import require
from scenarios_failures import sha256_of
from scenarios_own_files import snapshot, write_bytes
from world import ARCHIVE_NAME, base_config

SCENARIOS = {}


def scenario(fn):
    SCENARIOS[fn.__name__] = fn
    return fn


def users_folder(ctx, label):
    """A folder of the user's outside the launcher's folders, with a few files; returns it and its
    snapshot."""
    user = os.path.join(ctx.s.out_dir, "other-disk-" + label)
    write_bytes(os.path.join(user, "notes.txt"), b"the user's notes\n" * 100)
    write_bytes(os.path.join(user, "photos", "a.jpg"), b"\xff\xd8 a photo" * 500)
    return user, snapshot(user)


def require_unchanged(folder, before):
    after = snapshot(folder)
    require({k: after.get(k) for k in before} == before,
            "the user's files behind the link changed: %s -> %s" % (before, after))


@scenario
def linked_download_folder_is_not_emptied(ctx):
    """TandorTemp is a link to a folder on another disk. The install deletes the download folder
    (install_Delete_zip "0"): the link goes, nothing the user kept behind it does."""
    user, before = users_folder(ctx, "temp")
    program = os.path.join(ctx.s.out_dir, "program")
    os.makedirs(program, exist_ok=True)
    temp = os.path.join(program, "TandorTemp")
    os.symlink(user, temp)
    cfg = base_config(install="1", install_Delete_zip="0")
    ctx.w.serve(cfg)
    road.install_run(ctx, cfg, "launcher", "downloading")
    require_unchanged(user, before)
    require(not os.path.lexists(temp), "the download folder's link stays: %s" % os.listdir(program))


@scenario
def desktop_launcher_replaces_link_under_its_name(ctx):
    """Mode 2 with the desktop launcher's name a link to a user's file (mode 600): the launcher's
    file takes the link's place; the user's file keeps its bytes and its mode."""
    user, before = users_folder(ctx, "desktop")
    notes = os.path.join(user, "notes.txt")
    os.chmod(notes, 0o600)
    desktop_file = os.path.join(ctx.w.home, "Desktop", "Quorval.desktop")
    os.symlink(notes, desktop_file)
    cfg = base_config(install="2", ink_name="Quorval")
    ctx.w.serve(cfg)
    road.install_run(ctx, cfg, "launcher", "downloading")
    require_unchanged(user, before)
    require(os.stat(notes).st_mode & 0o777 == 0o600, "the user's file was re-moded: %o" % os.stat(notes).st_mode)
    require(not os.path.islink(desktop_file) and os.path.isfile(desktop_file),
            "no desktop launcher of its own at %s" % desktop_file)
    with open(desktop_file, encoding="utf-8") as f:
        require(f.read().startswith("[Desktop Entry]\n"), "the desktop launcher is no desktop entry")
    require(os.access(desktop_file, os.X_OK), "the desktop launcher is not executable")


@scenario
def aria2_control_temporary_link_is_not_written_through(ctx):
    """A link to a user's file under the name aria2 saves its control file through
    ("<archive>.aria2__temp"), with the archive's name configured and with aria2 naming the file
    after the address: the install goes as usual and the user's file stays."""
    for label, file_name in (("configured-name", ARCHIVE_NAME), ("name-from-address", "")):
        user, before = users_folder(ctx, label)
        work = os.path.join(ctx.s.out_dir, label)
        temp = os.path.join(work, "program", "TandorTemp")
        os.makedirs(temp)
        os.symlink(os.path.join(user, "notes.txt"), os.path.join(temp, ARCHIVE_NAME + ".aria2__temp"))
        cfg = base_config(install="1", install_Delete_zip="0", file_name=file_name)
        ctx.w.serve(cfg)
        road.install_run(ctx, cfg, "launcher-" + label, "downloading-" + label, work_dir=work)
        require_unchanged(user, before)


@scenario
def aria2_name_from_address_passes_over_dangling_links(ctx):
    """No file name from the service: aria2 names the archive after the address. Dangling links of
    the user's under that name and its first numbered variant are taken: aria2 writes the next
    numbered name beside them, nothing is created where they lead, and the install goes as usual,
    with the download folder kept ("1", the links stay) and deleted ("0", they go as links)."""
    stem, ext = os.path.splitext(ARCHIVE_NAME)
    for keep in ("1", "0"):
        label = "keep-" + keep
        user = os.path.join(ctx.s.out_dir, "other-disk-" + label)
        os.makedirs(user)
        work = os.path.join(ctx.s.out_dir, label)
        temp = os.path.join(work, "program", "TandorTemp")
        os.makedirs(temp)
        links = {ARCHIVE_NAME: os.path.join(user, "not-yet-there" + ext),
                 stem + ".1" + ext: os.path.join(user, "not-there-either" + ext)}
        for name, target in links.items():
            os.symlink(target, os.path.join(temp, name))
        cfg = base_config(install="1", install_Delete_zip=keep, file_name="")
        ctx.w.serve(cfg)
        before = len(ctx.w.requests_to_file_host())
        road.install_run(ctx, cfg, "launcher-" + label, "downloading-" + label, work_dir=work)
        gets = [r for r in ctx.w.requests_to_file_host()[before:] if r["method"] == "GET"]
        require(gets and all(map(road.by_aria2, gets)), "%s: not downloaded by aria2" % label)
        require(os.listdir(user) == [], "%s: written where a link led: %s" % (label, os.listdir(user)))
        if keep == "1":
            for name, target in links.items():
                path = os.path.join(temp, name)
                require(os.path.islink(path) and os.readlink(path) == target, "%s: the link %s changed" % (label, name))
            archive = os.path.join(temp, stem + ".2" + ext)
            require(os.path.isfile(archive) and sha256_of(archive) == ctx.w.manifest["archive_sha256"],
                    "%s: no whole archive under the next free name: %s" % (label, sorted(os.listdir(temp))))
        else:
            require(not os.path.lexists(temp), "%s: the download folder stays" % label)
