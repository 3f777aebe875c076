#!/usr/bin/env python3
"""The Windows installer under Wine, as an operator's machine meets it:

  installer_test.py BUILD WORK

makes the installer of the cross build BUILD (packaging/windows/make-installer) in WORK, installs it
silently into WORK/root (/S /D=...) in a Wine prefix of its own, checks the files and the autostart
entry, starts the installed service and scans one card through it, uninstalls silently (the
settings files stay, and nothing else), installs again over the kept settings, and uninstalls with
/REMOVESETTINGS while the service runs: nothing is left, neither files nor registry entries; then
the same for every user of the machine (/ALLUSERS)."""

import json
import os
import shutil
import subprocess
import sys
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WINE_RUN = os.path.join(ROOT, "scripts", "wine-run")
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\CardScan"
MACHINE_RUN_KEY = "HKLM" + RUN_KEY[4:]
MACHINE_UNINSTALL_KEY = "HKLM" + UNINSTALL_KEY[4:]
SETTINGS = {"bin/config.ini", "simulators/config.ini", "simulators/kv27-sim.ini", "simulators/sdtapi-sim.ini",
            "service/cardscan-service.ini", "KV27DLLDemo_VC/demo.ini", "KV27DLLDemo_VC/Lib/Configure.ini",
            "KV27DLLDemo_VC/Lib/kv27-sim.ini"}


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def files_under(folder):
    found = set()
    for base, _, names in os.walk(folder):
        for name in names:
            found.add(os.path.relpath(os.path.join(base, name), folder).replace(os.sep, "/"))
    return found


class Wine:
    def __init__(self, prefix):
        self.env = dict(os.environ, CARDSCAN_WINEPREFIX=prefix)
        self.prefix = prefix

    def run(self, *args, timeout=300):
        return subprocess.run([WINE_RUN, *args], env=self.env, capture_output=True, text=True, timeout=timeout)

    def wait_for_programs(self):
        """Until every program of the prefix has ended (the uninstaller runs on from a copy)."""
        subprocess.run(["/usr/lib/wine/wineserver", "-w"], env=dict(self.env, WINEPREFIX=self.prefix), timeout=300)

    def registry_value(self, key, value):
        answer = self.run("reg", "query", key, "/v", value)
        return answer.stdout if answer.returncode == 0 else None

    def registry_key(self, key):
        return self.run("reg", "query", key).returncode == 0


def install(wine, setup, root, *options):
    answer = wine.run(setup, "/S", *options, "/D=" + windows_path(root))
    wine.wait_for_programs()
    check(answer.returncode == 0, f"the installer answered {answer.returncode}: {answer.stderr}")


def uninstall(wine, root, *options):
    answer = wine.run(windows_path(os.path.join(root, "uninstall.exe")), "/S", *options)
    wine.wait_for_programs()
    check(answer.returncode == 0, f"the uninstaller answered {answer.returncode}: {answer.stderr}")


def start_installed_service(wine, root):
    """The installed service and its port."""
    log_path = os.path.join(os.path.dirname(root), "service.log")
    with open(log_path, "w") as log:
        service = subprocess.Popen([WINE_RUN, windows_path(os.path.join(root, "service", "cardscan-service.exe")),
                                    "--listen", "127.0.0.1:0"], env=wine.env, stdout=subprocess.DEVNULL, stderr=log)
    port, deadline = None, time.time() + 60
    while port is None and time.time() < deadline:
        with open(log_path, encoding="utf-8", errors="replace") as f:
            for line in f:
                if " listening on 127.0.0.1:" in line:
                    port = int(line.rsplit(":", 1)[1])
        check(service.poll() is None, "the installed service ended at start-up")
        time.sleep(0.1)
    check(port is not None, "the installed service did not say where it listens")
    return service, port


def scan_through_installed_service(wine, root):
    service, port = start_installed_service(wine, root)
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/v1/status", timeout=30) as answer:
            status = json.load(answer)
        simulators = windows_path(os.path.join(root, "simulators"))
        check(status["scanner"]["path"].lower() == (simulators + "\\KV27DLL.dll").lower(),
              f"the installed service's scanner: {status['scanner']}")
        check(status["reader"]["loaded"], f"the installed service's reader: {status['reader']}")
        request = urllib.request.Request(f"http://127.0.0.1:{port}/v1/scanners/1/scan", method="POST",
                                         data=b'{"format": "png", "after": "back"}',
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=60) as answer:
            card = json.load(answer)
        with open(os.path.join(root, "simulators", "replay", "card-1.json"), encoding="utf-8") as f:
            recorded = json.load(f)
        check(card["cardType"] == recorded["document"], f"scanned a {card['cardType']}")
        check(card["chip"]["idNumber"] == recorded["chip"]["idNumber"], f"the chip: {card['chip']}")
        check(card["images"], "the scan has no image")
    finally:
        service.terminate()
        service.wait(timeout=30)
        wine.wait_for_programs()


def main():
    build, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    arch = "win64"
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    made = subprocess.run([os.path.join(ROOT, "packaging", "windows", "make-installer"), build, arch, work],
                          capture_output=True, text=True)
    check(made.returncode == 0, "make-installer failed:\n" + made.stdout + made.stderr)
    setup = made.stdout.strip().splitlines()[-1]
    staged = files_under(setup[:-len(".exe")])
    root = os.path.join(work, "root")
    wine = Wine(os.path.join(work, "wine-prefix"))

    install(wine, setup, root)
    installed = files_under(root)
    # Beside the staged files: the uninstaller and the service's settings, which it writes.
    made_there = {"uninstall.exe", "service/cardscan-service.ini"}
    check(installed == staged | made_there, f"installed but not staged: {sorted(installed - staged - made_there)}, "
                                            f"staged but not installed: {sorted(staged - installed)}")
    check(os.path.isdir(os.path.join(root, "KV27DLLDemo_VC", "Images", "bmp")), "no Images folder for the demo program")
    entry = wine.registry_value(RUN_KEY, "CardScan card service")
    check(entry is not None and "cardscan-service.exe\" --quiet" in entry, f"the autostart entry: {entry}")
    check(wine.registry_key(UNINSTALL_KEY), "no uninstall entry")
    print(f"installed: {len(installed)} files, autostart entry: {entry.strip().splitlines()[-1].strip()}")

    scan_through_installed_service(wine, root)
    print("scanned one card through the installed service")

    # The operator's own file and a changed setting outlive an uninstallation and a new installation.
    with open(os.path.join(root, "bin", "operator.txt"), "w") as f:
        f.write("mine\n")
    service_settings = os.path.join(root, "service", "cardscan-service.ini")
    with open(service_settings, "a") as f:
        f.write("; the operator's change\n")
    uninstall(wine, root)
    left = files_under(root)
    check(left == SETTINGS | {"bin/operator.txt"}, f"left after uninstalling: {sorted(left)}")
    check(wine.registry_value(RUN_KEY, "CardScan card service") is None, "the autostart entry stayed")
    check(not wine.registry_key(UNINSTALL_KEY), "the uninstall entry stayed")
    print(f"uninstalled: left the settings and the operator's file ({len(left)} files)")

    install(wine, setup, root)
    with open(service_settings) as f:
        check("; the operator's change" in f.read(), "a new installation replaced the kept settings")
    os.remove(os.path.join(root, "bin", "operator.txt"))
    # Uninstalled while the service runs: the uninstaller ends it first.
    service, _ = start_installed_service(wine, root)
    uninstall(wine, root, "/REMOVESETTINGS")
    check(service.wait(timeout=30) is not None, "the service outlived its uninstallation")
    check(not os.path.exists(root), f"left after uninstalling with /REMOVESETTINGS: {sorted(files_under(root))}")
    check(wine.registry_value(RUN_KEY, "CardScan card service") is None, "the autostart entry stayed")
    check(not wine.registry_key(UNINSTALL_KEY), "the uninstall entry stayed")
    print("installed again over the kept settings, uninstalled with /REMOVESETTINGS while the service ran: "
          "the service ended, nothing left")

    # For every user of the machine: the same files, the entries under HKLM, and none under HKCU.
    machine = os.path.join(work, "machine")
    install(wine, setup, machine, "/ALLUSERS")
    check(files_under(machine) == staged | made_there, "the installation for every user holds other files")
    entry = wine.registry_value(MACHINE_RUN_KEY, "CardScan card service")
    check(entry is not None and "cardscan-service.exe\" --quiet" in entry, f"the machine's autostart entry: {entry}")
    check(wine.registry_key(MACHINE_UNINSTALL_KEY), "no uninstall entry of the machine")
    check(wine.registry_value(RUN_KEY, "CardScan card service") is None, "an autostart entry of the user's own")
    uninstall(wine, machine, "/REMOVESETTINGS")
    check(not os.path.exists(machine), f"left after uninstalling for every user: {sorted(files_under(machine))}")
    check(wine.registry_value(MACHINE_RUN_KEY, "CardScan card service") is None, "the machine's autostart entry stayed")
    check(not wine.registry_key(MACHINE_UNINSTALL_KEY), "the machine's uninstall entry stayed")
    print("installed for every user (/ALLUSERS: the entries under HKLM) and uninstalled: nothing left")


if __name__ == "__main__":
    main()
