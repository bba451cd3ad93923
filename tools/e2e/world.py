"""The little world an end-to-end run needs around the launcher.

A World makes the demo game archive, serves it from the local file host, answers the launcher's
configuration and line requests from the local link service and prepares the launcher's HOME.
The launcher reaches the link service at its built-in service address: either that address is
the service's own (the demo picks a fixed port) or it names a host that does not exist and the
requests travel through the HTTP proxy that the environment names (the link service serves
proxy-form requests as its own), so every run can use free ports.
"""
import json
import os
import shutil
import sys
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "demo"))
import make_demo_game  # noqa: E402
import qv_e2e  # noqa: E402

ARCHIVE_NAME = "quorval_client.7z"
PASSWORD = "quorval-demo"

# Provider numbers of the cloud configuration.
PROVIDER_NUMBER = {"Cloudreve": "1", "Quark": "6", "固定直链": "14", "aliyundrive": "19"}


def read_cmake_cache(cache_path, name):
    """A value of a CMake cache (used for the token settings, which are never printed)."""
    with open(cache_path, encoding="utf-8") as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.rstrip("\n").split("=", 1)[1]
    raise qv_e2e.E2EError("%s is not in %s" % (name, cache_path))


def base_config(**overrides):
    """Cloud configuration of a working demo: line 1 Quark, line 2 a fixed link, install mode 1."""
    cfg = {
        "Netdisk_1": PROVIDER_NUMBER["Quark"],
        "ShareLink_1": "https://pan.quark.example/s/quorval-live",
        "Extract_1": "",
        "Netdisk_1_name": "线路1：夸克网盘",
        "Netdisk_2": PROVIDER_NUMBER["Cloudreve"],
        "ShareLink_2": "https://cloud.quorval.example/s/quorval-live2",
        "Extract_2": "qv42",
        "Netdisk_2_name": "线路2：Cloudreve",
        "file_name": ARCHIVE_NAME,
        "line_options": "1",
        "server_name": "",
        "Loginer_name": "bin\\quorval-game",
        "ink_name": "Quorval",
        "Create_folders": "Quorval",
        "install": "1",
        "Pick_install": "0",
        "install_password": PASSWORD,
        "install_Delete_zip": "0",
    }
    cfg.update(overrides)
    return cfg


class World:
    def __init__(self, session, settings_cache, data_kib=256, proxied=True, service_port=0):
        """settings_cache: CMakeCache.txt of the launcher's build (token key and prefix)."""
        self.session = session
        self.settings_cache = settings_cache
        self.out = session.out_dir
        self.www = os.path.join(self.out, "www")
        os.makedirs(self.www, exist_ok=True)
        self.data_kib = data_kib
        self.manifest = make_demo_game.make_archive(self.www, ARCHIVE_NAME, PASSWORD, data_kib)
        self.rules_path = os.path.join(self.out, "file_rules.json")
        qv_e2e.write_json(self.rules_path, {})
        self.file_port = session.start_file_server(self.www, self.rules_path)
        self.file_url = "http://127.0.0.1:%d/%s" % (self.file_port, ARCHIVE_NAME)
        self.data_path = os.path.join(self.out, "link_data.json")
        qv_e2e.write_json(self.data_path, {"config": {}, "links": {}})
        env = dict(os.environ)
        env["QV_TOKEN_KEY"] = read_cmake_cache(settings_cache, "QV_TOKEN_KEY")
        env["QV_TOKEN_PREFIX"] = read_cmake_cache(settings_cache, "QV_TOKEN_PREFIX")
        args = ["--data", self.data_path]
        if service_port:
            args += ["--port", str(service_port)]
        proc, self.service_port = qv_e2e.start_port_service(
            "link_service", [sys.executable, os.path.join(qv_e2e.TOOLS, "link_service", "link_service.py")] + args,
            os.path.join(self.out, "link_service.log"), env=env)
        session._procs.append(proc)
        self.service = "http://127.0.0.1:%d" % self.service_port
        self.proxied = proxied
        self.home = os.path.join(self.out, "home")
        os.makedirs(os.path.join(self.home, "Desktop"), exist_ok=True)
        # The pictures the launcher's build drew, to tell an enabled start button and a taken press.
        self.looks = qv_e2e.WindowLooks(os.path.dirname(read_cmake_cache(settings_cache, "QV_WINDOW_BACKGROUND")))

    def remake_archive(self, data_kib):
        """Serves a demo archive of another size instead (same name and password)."""
        self.manifest = make_demo_game.make_archive(self.www, ARCHIVE_NAME, PASSWORD, data_kib)
        return self.manifest

    # --- link service ----------------------------------------------------------------------
    def _post(self, path, value):
        req = urllib.request.Request(self.service + path, data=json.dumps(value).encode("utf-8"),
                                     headers={"Content-Type": "application/json"}, method="POST")
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        with opener.open(req, timeout=10) as answer:
            answer.read()

    def serve(self, config, links=None):
        """What the link service answers: the configuration and the share links it resolves."""
        if links is None:
            links = self.live_links(config)
        self._post("/__control/data", {"config": config, "links": links})

    def live_links(self, config, dead=()):
        """Both share links of the configuration resolve to the archive, except those listed as dead."""
        links = {}
        for n in ("1", "2"):
            share = config.get("ShareLink_" + n, "")
            if share and share not in dead:
                links[share] = {"Download": self.file_url, "Referer": "https://pan.quark.example/",
                                "Cookie": "__pus=demo-cookie"}
        return links

    def service_log(self):
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        with opener.open(self.service + "/__control/log", timeout=10) as answer:
            return json.loads(answer.read().decode("utf-8"))

    def wait_service_requests(self, path_prefix, count=1, timeout=20.0, launcher=None):
        """Waits until the service has seen `count` requests whose path starts with path_prefix."""
        def seen():
            if launcher is not None:
                launcher._check_alive("waiting for %s requests" % path_prefix)
            return len([e for e in self.service_log() if e["path"].startswith(path_prefix)]) >= count
        qv_e2e.wait_until(seen, timeout, what="%d request(s) to %s" % (count, path_prefix))

    def reset_service(self):
        """Empties the link service's request log and its queues of scripted answers."""
        self._post("/__control/reset", {})

    def script(self, path, answers):
        self._post("/__control/script", {"path": path, "answers": answers})

    def direct_link(self):
        """A fixed direct link: the service's /direct answers 302 to the archive on the file host."""
        return "%s/direct/%s?status=302&location=%s" % (self.service, ARCHIVE_NAME,
                                                         urllib.request.quote(self.file_url, safe=""))

    def file_rules(self, rules):
        qv_e2e.write_json(self.rules_path, rules)

    # --- launcher ------------------------------------------------------------------------
    def launcher_env(self):
        env = {}
        if self.proxied:
            proxy = "http://127.0.0.1:%d" % self.service_port
            env.update({"http_proxy": proxy, "HTTP_PROXY": proxy})
        return env

    def aria2_user_config(self, text):
        """The user's own aria2 configuration file, which aria2c reads; the launcher's aria2 session
        takes none of it."""
        for folder in (os.path.join(self.home, ".aria2"), os.path.join(self.home, ".config", "aria2")):
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "aria2.conf"), "w") as f:
                f.write(text)

    def break_aria2(self, home=None):
        """Makes the launcher's aria2 session fail to start, which is how a broken aria2 looks to the
        launcher: aria2 reads ~/.netrc (only when no one else may read it) and gives up its session on
        one it cannot parse. The HTTP engine does not read it."""
        path = os.path.join(home or self.home, ".netrc")
        with open(path, "w") as f:
            f.write("# broken on purpose: a machine without its name\nmachine\n")
        os.chmod(path, 0o600)

    def start_launcher(self, exe, name="launcher", extra_env=None, home=None, **options):
        """options: work_dir, command_prefix, preexec_fn (see qv_e2e.Session.launcher)."""
        env = self.launcher_env()
        env.update(extra_env or {})
        return self.session.launcher(exe, home or self.home, env, name, looks=self.looks, **options)

    # --- checks --------------------------------------------------------------------------
    def check_installed(self, install_dir):
        """Every file of the archive is in install_dir with the same bytes; returns the list of faults."""
        import hashlib
        faults = []
        for rel, info in self.manifest["files"].items():
            path = os.path.join(install_dir, rel)
            if not os.path.isfile(path):
                faults.append("missing " + rel)
                continue
            with open(path, "rb") as f:
                if hashlib.sha256(f.read()).hexdigest() != info["sha256"]:
                    faults.append("different " + rel)
        return faults

    def _file_host(self, path):
        """The file host's JSON answer to one of its own control paths."""
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        with opener.open("http://127.0.0.1:%d%s" % (self.file_port, path), timeout=10) as answer:
            return json.loads(answer.read().decode("utf-8"))

    def file_host_sent_bytes(self):
        """Body bytes the file host has sent so far, over all requests."""
        return self._file_host("/__sent")["bytes"]

    def wait_download_held(self, launcher, timeout=60.0):
        """Waits until a response of the file host stands at its hold mark (rule "hold"): the
        download has what lies before the mark and cannot end while the launcher runs."""
        def held():
            launcher._check_alive("waiting for the download to reach its hold mark")
            return self._file_host("/__held")["held"] > 0
        qv_e2e.wait_until(held, timeout, what="the download to reach the file host's hold mark")

    def requests_to_file_host(self):
        path = os.path.join(self.out, "file_server.requests.jsonl")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]


def copy_tree_fresh(src, dst):
    if os.path.exists(dst):
        shutil.rmtree(dst)
    shutil.copytree(src, dst)
