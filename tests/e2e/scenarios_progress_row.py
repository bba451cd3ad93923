"""End-to-end scenarios of the progress row (file size, downloaded size, speed, percentage, state)
when a download ends before the row's refresh timer had much to do: a fast aria2 download and fast
failures. Registered into run_scenario.py's table.

The row's texts are read as texts over the accessibility bus (tools/e2e/accessible_texts.py) while
the end's box is open; the screenshot of that moment is kept beside them.
"""
import re

import qv_e2e
import road
from accessible_texts import AccessibilityBus
from qv_e2e import CAPTION_INFO, MAIN_TITLE
from road import require
from world import PROVIDER_NUMBER, base_config

SCENARIOS = {}
OK_BUTTON = 0
ROW = (0, 482, 720, 24)  # the progress row: size, downloaded, speed, percentage, state
# What the row holds before the window first shows it; none of it may ever be seen.
PLACEHOLDER = re.compile(r"100\.00(GB|MB)")
SIZE = r"\d+(\.\d{1,2})?(Bytes|KB|MB|GB)"


def scenario(fn):
    SCENARIOS[fn.__name__] = fn
    return fn


def format_file_size(size):
    """The window's size text: Bytes below 1024, whole KB, then MB and GB with at most two decimals."""
    def round2(v):
        scaled = abs(v) * 100 + 1e-6
        whole = int(scaled)
        return (whole + 1 if scaled - whole >= 0.5 else whole) / 100

    def number(v):
        return "%.15G" % v
    if size < 1024:
        return "%dBytes" % size
    kb = size // 1024
    if kb < 1024:
        return "%dKB" % kb
    mb = round2(kb / 1024)
    if mb < 1024:
        return number(mb) + "MB"
    return number(round2(mb / 1024)) + "GB"


def start_with_readable_row(ctx, cfg, links=None):
    bus = AccessibilityBus(ctx.s)
    ctx.w.serve(cfg, links)
    launcher = ctx.w.start_launcher(ctx.exe, extra_env=bus.env())
    road.wait_ready_option1(ctx.w, launcher)
    return bus, launcher


def row_at_box(ctx, bus, launcher, shot):
    """The row's texts while the end's information box is open, then OK on the box."""
    qv_e2e.wait_until(lambda: launcher._check_alive("waiting for the end's box") or launcher.box(CAPTION_INFO),
                      60, what="the end's information box")
    texts = bus.texts_in(MAIN_TITLE, ROW)
    ctx.s.shot(shot)
    with open("%s/%s-row.txt" % (ctx.s.out_dir, shot), "w", encoding="utf-8") as f:
        f.write("\n".join(texts) + "\n")
    require(len(texts) == 5, "the progress row has %d labels on the accessibility bus: %s" % (len(texts), texts))
    require(not any(PLACEHOLDER.search(t) for t in texts), "the row shows a placeholder behind the box: %s" % texts)
    launcher.answer_box(CAPTION_INFO, OK_BUTTON)
    return texts


@scenario
def progress_row_fast_aria2_download(ctx):
    """A small archive over aria2 in download-only mode: the row behind the finished box holds the
    archive's real size, all of it downloaded, and 100 %."""
    ctx.s.install_fake_opener()
    bus, launcher = start_with_readable_row(ctx, base_config(install="4"))
    # Before the start the row is hidden (no place in the window) and still holds what the window
    # was built with: the reader sees those texts, so a placeholder shown later would be read too.
    hidden = [text for _x, _y, _w, _h, text in bus.labels(MAIN_TITLE)]
    require(any(PLACEHOLDER.search(t) for t in hidden), "the hidden row is not read: %s" % hidden)
    road.press_start(launcher, shot_label=None)
    texts = row_at_box(ctx, bus, launcher, "aria2-download-finished")
    size = format_file_size(ctx.w.manifest["archive_size"])
    require(texts == ["文件大小：" + size, "已下大小：" + size, "下载速度：0B/S", "下载进度：100%", "当前状态：下载完成"],
            "the row behind the finished box: %s" % texts)
    require(launcher.proc.alive(), "mode 4 after an aria2 download must keep the launcher open")


def fast_failure(ctx, aria2_works):
    """The line's address answers 404 at once; the failure box ends the run. Nothing arrived, so
    the row holds sizes, no progress and the state it was given at the start."""
    ctx.s.install_fake_opener()
    if not aria2_works:
        ctx.w.break_aria2()
    cfg = base_config(install="1", Netdisk_1=PROVIDER_NUMBER["Quark"])
    links = ctx.w.live_links(cfg)
    for v in links.values():
        v["Download"] = ctx.w.file_url + "?status=404"
    bus, launcher = start_with_readable_row(ctx, cfg, links)
    road.press_start(launcher, shot_label=None)
    texts = row_at_box(ctx, bus, launcher, "download-failed")
    require(re.fullmatch("文件大小：" + SIZE, texts[0]) and re.fullmatch("已下大小：" + SIZE, texts[1]),
            "sizes behind the failure box: %s" % texts)
    require(texts[2] in ("下载速度：0B/S", "下载速度：无法计算"), "speed behind the failure box: %s" % texts)
    require(texts[3] == "下载进度：0%", "percentage behind the failure box: %s" % texts)
    require(launcher.wait_exit(10) == 0, "the launcher did not end after the failure box")


@scenario
def progress_row_fast_http_failure(ctx):
    fast_failure(ctx, aria2_works=False)


@scenario
def progress_row_fast_aria2_failure_then_http(ctx):
    fast_failure(ctx, aria2_works=True)
