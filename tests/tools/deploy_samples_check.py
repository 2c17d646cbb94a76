#!/usr/bin/env python3
"""The production samples in deploy/ as they run: the systemd unit passes systemd-analyze
verify, and a copy started with the unit's own command line (its %i and settings put in, the
database one of the test's own) serves behind Debian's nginx running the sample site (its ports,
certificate and paths moved into a temporary folder, as an unprivileged user). Through nginx the
players' posts, the pictures and /play/ pass; the studio's pages, even with the token, do not.

    deploy_samples_check.py DEVSERVER SOURCE_DIR

Exits 77 (skipped) when nginx or openssl is not installed, or when no PostgreSQL was started
for the run, after the checks that need neither.
"""
import http.client
import json
import os
import pwd
import re
import secrets
import shlex
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import time

SKIP = 77
START = "/Tavrin/plomvex/startsession.php"
UPDATE = "/Tavrin/plomvex/updatesession.php"
PICTURE = b"\x89PNG\r\n\x1a\n" + bytes(range(256))

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what, file=sys.stderr)


def replaced(text, pattern, replacement, count):
    """`text` with `pattern` (a regular expression) replaced, which must occur `count` times:
    a sample that changed shape fails here rather than being tested half changed."""
    out, n = re.subn(pattern, replacement, text)
    if n != count:
        sys.exit(f"the sample changed: {pattern!r} occurs {n} times, not {count}")
    return out


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_listening(port, process, seconds=10):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if process.poll() is not None:
            return False
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.05)
    return False


def stop(process):
    if process and process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def unit_command(unit, env_file):
    """The unit's ExecStart as words, and the settings of its EnvironmentFile."""
    lines = unit.replace("\\\n", " ").splitlines()
    exec_start = next(line for line in lines if line.startswith("ExecStart="))[len("ExecStart="):]
    settings = {}
    for line in env_file.splitlines():
        line = line.strip()
        if line and not line.startswith("#"):
            name, _, value = line.partition("=")
            settings[name] = value
    return shlex.split(exec_start), settings


def verify_unit(source, devserver, tmp):
    analyze = shutil.which("systemd-analyze")
    if not analyze:
        print("systemd-analyze is not installed: the unit is not verified")
        return
    unit = open(os.path.join(source, "deploy/systemd/tavrin-tracking@.service")).read()
    # The program where this build has it (verify checks that it can be run).
    unit = replaced(unit, re.escape("/usr/local/bin/tavrin-devserver"), devserver, 1)
    path = os.path.join(tmp, "tavrin-tracking@8081.service")
    with open(path, "w") as out:
        out.write(unit)
    result = subprocess.run([analyze, "verify", path], capture_output=True, text=True)
    # It ends with 0 even for a key it does not know: any word from it is a fault of the unit.
    said = (result.stdout + result.stderr).strip()
    check(result.returncode == 0 and not said, "systemd-analyze verify: " + said)


def main():
    devserver, source = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    tmp = tempfile.mkdtemp(prefix="tavrin-deploy-")
    processes = []
    try:
        verify_unit(source, devserver, tmp)
        env_text = open(os.path.join(source, "deploy/systemd/tracking.env")).read()
        # No secret in the settings: a password goes in PGPASSFILE's file, the token in a file too.
        for line in env_text.splitlines():
            name, _, value = line.partition("=")
            if line.strip() and not line.lstrip().startswith("#"):
                check(not re.search("PASSWORD|TOKEN", name) and not re.search(r"://[^/@]*:[^/@]*@", value),
                      "the environment file holds a secret: " + name)

        nginx = shutil.which("nginx") or ("/usr/sbin/nginx" if os.access("/usr/sbin/nginx", os.X_OK) else None)
        openssl = shutil.which("openssl")
        if not nginx or not openssl:
            print("nginx or openssl is not installed (scripts/install-deps.sh): the samples are not run")
            return SKIP

        # nginx in a folder of its own, owned by the user it runs as: nobody when the test runs as
        # root (it needs no privilege: its port is high and every path is in the folder).
        site = os.path.join(tmp, "nginx")
        os.makedirs(site)
        key, certificate = os.path.join(site, "tracking.key"), os.path.join(site, "tracking.pem")
        subprocess.run([openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-days", "1", "-subj", "/CN=tracking.example.studio",
                        "-keyout", key, "-out", certificate], check=True, capture_output=True)
        copy_port, nginx_port = free_port(), free_port()
        conf = open(os.path.join(source, "deploy/nginx/tavrin-tracking.conf")).read()
        conf = replaced(conf, r"127\.0\.0\.1:808[1-4]", f"127.0.0.1:{copy_port}", 4)
        conf = replaced(conf, r"listen 443 ssl;", f"listen 127.0.0.1:{nginx_port} ssl;", 1)
        conf = replaced(conf, re.escape("/etc/ssl/tavrin/tracking.pem"), certificate, 1)
        conf = replaced(conf, re.escape("/etc/ssl/tavrin/tracking.key"), key, 1)
        with open(os.path.join(site, "tavrin-tracking.conf"), "w") as out:
            out.write(conf)
        # What Debian's /etc/nginx/nginx.conf gives the sites, with its paths in the folder.
        paths = "\n".join(f"    {name}_temp_path {site}/{name};" for name in
                          ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
        with open(os.path.join(site, "nginx.conf"), "w") as out:
            out.write(f"pid {site}/nginx.pid;\nerror_log {site}/error.log;\nworker_processes 1;\n"
                      f"events {{ worker_connections 128; }}\n"
                      f"http {{\n    access_log {site}/access.log;\n{paths}\n"
                      f"    include {site}/tavrin-tracking.conf;\n}}\n")
        run_as = []
        if os.geteuid() == 0:
            nobody = pwd.getpwnam("nobody")
            os.chmod(tmp, 0o755)
            for folder, _, files in os.walk(site):
                for name in [folder] + [os.path.join(folder, f) for f in files]:
                    os.chown(name, nobody.pw_uid, nobody.pw_gid)
            run_as = ["setpriv", f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}", "--clear-groups"]
        nginx_args = run_as + [nginx, "-p", site, "-e", f"{site}/error.log", "-c", f"{site}/nginx.conf"]
        tested = subprocess.run(nginx_args + ["-t"], capture_output=True, text=True)
        check(tested.returncode == 0, "nginx -t: " + tested.stderr)
        if tested.returncode != 0:
            return 1

        state = os.environ.get("TAVRIN_POSTGRES_STATE", "")
        fields = dict(line.split("=", 1) for line in open(state).read().splitlines() if "=" in line) if state else {}
        if "url" not in fields:
            print("no PostgreSQL for this run: the copy behind nginx is not started")
            return SKIP
        database = f"deploy_{os.getpid()}"
        subprocess.run(["psql", "-q", fields["url"], "-c", f"CREATE DATABASE {database}"],
                       check=True, capture_output=True)

        # The copy: the unit's own command line, as systemd would run it on port copy_port.
        words, settings = unit_command(open(os.path.join(source, "deploy/systemd/tavrin-tracking@.service")).read(),
                                       env_text)
        content, play, state_dir = (os.path.join(tmp, name) for name in ("pictures", "play", "state"))
        for folder in (content, play, state_dir):
            os.makedirs(folder)
        with open(os.path.join(content, "level1_a.png"), "wb") as out:
            out.write(PICTURE)
        with open(os.path.join(play, "index.html"), "w") as out:
            out.write("<!doctype html><title>Tavrin</title>\n")
        settings["TAVRIN_DB"] = fields["url"].rsplit("/", 1)[0] + "/" + database
        expanded = []
        for word in words:
            word = word.replace("%i", str(copy_port))
            word = re.sub(r"\$\{(\w+)\}", lambda m: settings[m.group(1)], word)
            word = word.replace("/usr/local/bin/tavrin-devserver", devserver)
            word = word.replace("/srv/tavrin/pictures", content).replace("/srv/tavrin/catalogue", content)
            expanded.append(word.replace("/var/lib/tavrin", state_dir))
        # The web build, which the sample site passes when the copies serve it.
        expanded += ["--play", play]
        token = secrets.token_hex(16)
        env = dict(os.environ, **{k: v for k, v in settings.items() if k != "TAVRIN_DB"}, TAVRIN_STUDIO_TOKEN=token)
        log = open(os.path.join(tmp, "devserver.log"), "w")
        copy = subprocess.Popen(expanded, env=env, stdout=log, stderr=log)
        processes.append(copy)
        if not wait_listening(copy_port, copy):
            sys.exit("the copy did not start: " + " ".join(expanded) + "\n" + open(log.name).read())
        server = subprocess.Popen(nginx_args + ["-g", "daemon off;"], stderr=subprocess.PIPE)
        processes.append(server)
        if not wait_listening(nginx_port, server):
            sys.exit("nginx did not start: " + open(f"{site}/error.log").read())

        context = ssl.create_default_context(cafile=certificate)
        context.check_hostname = False

        def ask(method, path, body=None, port=None, headers=None):
            connection = (http.client.HTTPConnection("127.0.0.1", port, timeout=10) if port else
                          http.client.HTTPSConnection("127.0.0.1", nginx_port, timeout=10, context=context))
            headers = dict(headers or {})
            if body is not None:
                headers["Content-Type"] = "application/x-www-form-urlencoded"
            connection.request(method, path, body, headers)
            response = connection.getresponse()
            answer = (response.status, response.read())
            connection.close()
            return answer

        status, body = ask("POST", START, "userId=deploy&levelId=4")
        check(status == 200 and body.isdigit(), f"a start through nginx: {status} {body!r}")
        session = body.decode()
        status, body = ask("POST", UPDATE, f"sessionId={session}&hints=1&finished=1&time=30.5&timingfound=")
        check((status, body) == (200, b"OK"), f"an update through nginx: {status} {body!r}")
        status, body = ask("GET", "/Tavrins/Level/level1_a.png")
        check((status, body) == (200, PICTURE), f"a picture through nginx: {status}, {len(body)} bytes")
        status, body = ask("GET", "/play/")
        check(status == 200 and b"<title>Tavrin</title>" in body, f"/play/ through nginx: {status}")
        check(ask("GET", START)[0] == 403, "a start asked for with GET is passed")
        check(ask("POST", "/Tavrins/Level/level1_a.png", "x=1")[0] == 403, "a post to a picture is passed")
        check(ask("POST", START, "userId=" + "x" * 9000 + "&levelId=4")[0] == 413, "a body over 8k is passed")

        # The studio's pages: the copy serves the dashboard and the listing to the token on its
        # loopback port, and nginx passes none of them, with the token or without.
        bearer = {"Authorization": "Bearer " + token}
        for path in ("/dashboard", "/sessions"):
            check(ask("GET", path, port=copy_port, headers=bearer)[0] == 200, f"{path} on the copy's own port")
        for method, path in (("GET", "/dashboard"), ("GET", "/sessions"), ("GET", "/sessions?limit=1"),
                             ("GET", "/studio"), ("GET", "/studio/list"), ("GET", "/control"),
                             ("POST", "/control"), ("GET", "/login"), ("POST", "/login"), ("GET", "/json")):
            status, _ = ask(method, path, "token=" + token if method == "POST" else None, headers=bearer)
            check(status == 404, f"{method} {path} through nginx: {status}")

        status, body = ask("GET", "/sessions", port=copy_port, headers=bearer)
        listed = json.loads(body) if status == 200 else []
        check([(s["id"], s["userId"], [u["time"] for u in s["updates"]]) for s in listed] ==
              [(int(session), "deploy", ["30.5"])], f"what the copy stored: {listed}")
        return 1 if failures else 0
    finally:
        for process in reversed(processes):
            stop(process)
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
