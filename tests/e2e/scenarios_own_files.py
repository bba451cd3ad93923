"""End-to-end scenarios of the files a download leaves and finds: the clean-up after a download
never reaches beyond this download's own unfinished copies, a whole archive survives a refused
range, and a kept archive is never taken as the start of a new version. Registered into
run_scenario.py's table."""
import os

import road
from aria2_control import control_file_bytes
from qv_e2e import CAPTION_INFO
from road import require
from scenarios_failures import SIDE_SUFFIX, cut_http_start, sha256_of
from side_record import write_record
from world import ARCHIVE_NAME, PASSWORD, PROVIDER_NUMBER, base_config
import make_demo_game  # noqa: E402  (world puts the demo tools on the path)

SCENARIOS = {}
OK_BUTTON = 0
REMOVED_LOG = "removed an unfinished copy"


def scenario(fn):
    SCENARIOS[fn.__name__] = fn
    return fn


def snapshot(folder):
    """Every file below `folder` with the digest of its bytes."""
    found = {}
    for root, _dirs, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            found[os.path.relpath(path, folder)] = sha256_of(path)
    return found


def write_bytes(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


@scenario
def service_file_name_outside_keeps_user_files(ctx):
    """A file name from the service that is absolute or climbs out: aria2 refuses it, the HTTP engine
    installs under the server's name, and neither the user's own folder nor the other downloads'
    unfinished copies in the download folder lose a file."""
    ctx.s.install_fake_opener()  # keeping the archive opens its folder
    size = ctx.w.manifest["archive_size"]
    cases = [
        ("absolute", lambda user: os.path.join(user, "movie.mkv")),
        ("climbing", lambda user: "../../home-u/Downloads/movie.mkv"),
    ]
    for label, name_for in cases:
        work = os.path.join(ctx.s.out_dir, "name-" + label)
        user = os.path.join(work, "home-u", "Downloads")
        # The user's file carries a record that names this very download's length and address.
        write_bytes(os.path.join(user, "movie.mkv"), b"the user's film" * 1000)
        write_bytes(os.path.join(user, "movie.mkv.aria2"), control_file_bytes(size))
        write_record(os.path.join(user, "movie.mkv"), ctx.w.file_url, size, 15000)
        # Unfinished copies of other downloads under look-alike names in the download folder.
        temp = os.path.join(work, "program", "TandorTemp")
        other = os.path.join(temp, "quorval_client(2).7z")
        write_bytes(other, b"o" * 4096)
        write_bytes(other + ".aria2", control_file_bytes(size + 12345))
        another = os.path.join(temp, "quorval_client(3).7z")
        write_bytes(another, b"a" * 4096)
        write_record(another, "http://elsewhere.test/other.7z", size + 999, 4096)
        user_before = snapshot(user)
        temp_before = snapshot(temp)

        cfg = base_config(install="1", install_Delete_zip="1", file_name=name_for(user))
        ctx.w.serve(cfg)
        launcher = ctx.w.start_launcher(ctx.exe, name="launcher-" + label, work_dir=work)
        road.wait_ready_option1(ctx.w, launcher)
        road.press_start(launcher, shot_label="downloading-" + label)
        require(road.finish_install(launcher, shot="installed-" + label) == 0,
                "the install with the %s name did not end with 0" % label)
        ctx.check_install(launcher, cfg)
        require(snapshot(user) == user_before, "the user's folder changed: %s -> %s" % (user_before, snapshot(user)))
        kept = {k: v for k, v in snapshot(temp).items() if k in temp_before}
        require(kept == temp_before, "other downloads' copies changed: %s -> %s" % (temp_before, snapshot(temp)))
        log = ctx.s.log_text(launcher.proc.name)
        require(REMOVED_LOG not in log, "the launcher removed something:\n" + log[-2000:])


@scenario
def http_whole_file_survives_refused_range(ctx):
    """A download without a length ends whole and leaves no resume record. A record such a download
    left in an earlier version makes the next start ask for the range after the file's end; the
    416 that names the kept length means the file is whole: it is installed as it is, and nothing
    is fetched again (here every fetch from the start would be cut short)."""
    ctx.s.install_fake_opener()
    ctx.w.break_aria2()
    size = ctx.w.manifest["archive_size"]
    cfg = base_config(Netdisk_1=PROVIDER_NUMBER["固定直链"], install="4")
    cfg["ShareLink_1"] = ctx.w.direct_link()
    ctx.w.serve(cfg)
    ctx.w.file_rules({"*": {"chunked": "1"}})
    first = ctx.w.start_launcher(ctx.exe, name="launcher-first")
    road.wait_ready_option1(ctx.w, first)
    road.press_start(first)
    first.answer_box(CAPTION_INFO, OK_BUTTON, timeout=60, shot="download-finished")
    require(first.wait_exit(10) == 0, "mode 4 did not end after the download")
    archive = os.path.join(ctx.temp_dir(first), ARCHIVE_NAME)
    require(sha256_of(archive) == ctx.w.manifest["archive_sha256"], "the chunked download differs")
    require(not os.path.exists(archive + ".curldownload"), "a whole download kept its resume record")

    # What an earlier version left: the record of a download without a length, never removed.
    write_record(archive, ctx.w.file_url, -1, size)
    cfg["install"] = "1"
    cfg["install_Delete_zip"] = "1"
    ctx.w.serve(cfg)
    ctx.w.file_rules({"*": {"chunked": "1", "refuse_ranges": "1", "cut_unranged": str(size // 3)}})
    second, ranges = road.install_run(ctx, cfg, "launcher-second", "second-start")
    require(sha256_of(archive) == ctx.w.manifest["archive_sha256"], "the kept archive lost bytes")
    require(not os.path.exists(archive + ".curldownload"), "the whole archive still has a resume record")
    require("bytes=%d-" % size in ranges, "the second start did not ask after the file's end (ranges %s)" % ranges)
    require(ranges[-1] != "", "the archive was fetched again from its start (ranges %s)" % ranges)
    log = ctx.s.log_text(second.proc.name)
    require("quorval.failure:" not in log, "installing the whole archive logged a failure:\n" + log[-2000:])


def kept_archive_then_new_versions(ctx, file_name):
    """install_Delete_zip "1" keeps the archive; the service then serves a new version under the same
    address, larger or of the same size: aria2 downloads it whole and the new version is installed,
    on that start and the next. The kept file stays as it was."""
    ctx.s.install_fake_opener()  # keeping the archive opens its folder
    cfg = base_config(install="1", install_Delete_zip="1", file_name=file_name)
    ctx.w.serve(cfg)
    first, _ranges = road.install_run(ctx, cfg, "launcher-v1", "downloading-v1")
    temp = ctx.temp_dir(first)
    archives = [n for n in os.listdir(temp) if n.endswith(".7z")]
    require(len(archives) == 1, "the first install left %s" % os.listdir(temp))
    kept = os.path.join(temp, archives[0])
    kept_digest = sha256_of(kept)
    old_size = ctx.w.manifest["archive_size"]

    rounds = [("larger", lambda: new_version(ctx, ctx.w.data_kib * 2)),
              ("same size", lambda: new_version(ctx, ctx.w.data_kib, old_size))]
    for label, make in rounds:
        manifest = make()
        if manifest is None:
            print("round %s skipped: no new archive of %d bytes could be made" % (label, old_size))
            continue
        require(manifest["archive_sha256"] != kept_digest, "the new version is the old one")
        for start in ("first", "again"):
            name = "launcher-%s-%s" % (label.replace(" ", "-"), start)
            launcher, _ranges = road.install_run(ctx, cfg, name, name)  # the new version's files
            log = ctx.s.log_text(launcher.proc.name)
            require("quorval.failure:" not in log, "the new version's install logged a failure:\n" + log[-2000:])
            require(sha256_of(kept) == kept_digest, "the kept archive changed")
        written = [n for n in os.listdir(temp) if n.endswith(".7z") and sha256_of(os.path.join(temp, n))
                   == manifest["archive_sha256"]]
        require(written, "no copy of the %s new version in the download folder: %s" % (label, os.listdir(temp)))


def new_version(ctx, kib, target=None):
    """Serves a new version of the archive under the same name. Another seed gives other bytes;
    incompressible data of the same amount gives the same archive size, which a few seeds make
    sure of. None when no seed gives `target` bytes."""
    for seed in range(2000, 2010):
        manifest = make_demo_game.make_archive(ctx.w.www, ARCHIVE_NAME, PASSWORD, kib, seed=seed)
        if target is None or manifest["archive_size"] == target:
            ctx.w.manifest = manifest
            return manifest
    return None


@scenario
def aria2_kept_archive_then_new_version_installs_new(ctx):
    kept_archive_then_new_versions(ctx, ARCHIVE_NAME)


@scenario
def aria2_kept_archive_without_configured_name_then_new_version_installs_new(ctx):
    """The same with no file name from the service: aria2 names the file after the address itself."""
    kept_archive_then_new_versions(ctx, "")


@scenario
def aria2_finished_http_partial_stays_whole_beside_new_version(ctx):
    """The HTTP engine's download is cut; at the next start aria2 works again, goes on with that
    partial under the configured name and finishes it, and the HTTP engine's record goes with it.
    The archive is kept (install_Delete_zip "1"). A record such as the earlier version left beside
    it is put back, and a new version is served: aria2 writes beside the kept archive, which is no
    unfinished copy and stays byte for byte."""
    cfg = base_config(install="1", install_Delete_zip="1")
    size = ctx.w.manifest["archive_size"]
    cut = cut_http_start(ctx, cfg, name="launcher-cut")
    temp = ctx.temp_dir(cut)
    kept = os.path.join(temp, ARCHIVE_NAME)
    require(os.path.isfile(kept + SIDE_SUFFIX) and os.path.getsize(kept) < size,
            "the cut download left no partial with its record: %s" % os.listdir(temp))

    os.remove(os.path.join(ctx.w.home, ".netrc"))  # aria2 starts again
    ctx.w.file_rules({})
    road.install_run(ctx, cfg, "launcher-aria2", "aria2-goes-on")
    require(sha256_of(kept) == ctx.w.manifest["archive_sha256"], "aria2 did not finish the partial under its name")
    require(not os.path.exists(kept + SIDE_SUFFIX),
            "the HTTP engine's record stays beside the archive aria2 finished: %s" % os.listdir(temp))
    kept_digest = sha256_of(kept)

    write_record(kept, ctx.w.file_url, size, size)  # what the earlier version left
    manifest = new_version(ctx, ctx.w.data_kib * 2)
    newer, _ranges = road.install_run(ctx, cfg, "launcher-new-version", "new-version")
    require(os.path.isfile(kept) and sha256_of(kept) == kept_digest,
            "the kept whole archive is gone or changed: %s" % os.listdir(temp))
    log = ctx.s.log_text(newer.proc.name)
    require(REMOVED_LOG not in log, "the launcher removed a whole archive:\n" + log[-2000:])
    require("quorval.failure:" not in log, "the new version's install logged a failure:\n" + log[-2000:])
    require(any(sha256_of(os.path.join(temp, n)) == manifest["archive_sha256"] for n in os.listdir(temp)
                if n.endswith(".7z")), "no copy of the new version in the download folder: %s" % os.listdir(temp))
