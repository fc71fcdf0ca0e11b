#!/usr/bin/env python3
"""Runs again, as an unprivileged user, the tests that skipped themselves
when the test command ran as root: permission bits refuse nothing to root,
so a test of a refusal can only prove something as another user.

    rerun-unprivileged.py BUILD_DIR JUNIT_REPORT [USER]

The skipped cases come from ctest's JUnit report (--output-junit), their
commands, folders and environment from `ctest --show-only=json-v1`; any
test added later that skips as root is taken the same way. Each case runs
through setpriv as USER (default: nobody) with a private HOME and TMPDIR.
A case that skips again passes only for a known reason (it needs root, or
this libcurl cannot do it at all); any other skip (a missing peer or tool)
fails. Prints one line per case and a summary; exits 1 when a case failed,
could not be run or skipped for another reason, 0 otherwise (also when not
root: the tests ran unprivileged).
"""

import json
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SKIPPED_MARK = re.compile(r"\[  SKIPPED \]")
# The skips a rerun as another user may repeat: tests that need root, and
# what the installed libcurl cannot do.
KNOWN_SKIPS = re.compile(r"^(needs root to |libcurl before 8\.0 sends active TLS data in clear)", re.M)


def skipped_tests(report):
    names = []
    for case in ET.parse(report).getroot().iter("testcase"):
        skipped = case.find("skipped")
        # Tests that skipped themselves, not ones disabled or not found.
        if skipped is not None and skipped.get("message") == "SKIP_REGULAR_EXPRESSION_MATCHED":
            names.append(case.get("name"))
    return names


def test_commands(build):
    shown = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, check=True,
                           capture_output=True, text=True).stdout
    tests = {}
    for test in json.loads(shown)["tests"]:
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        tests[test["name"]] = (test.get("command", []), props)
    return tests


def as_user(uid, gid, command):
    return ["setpriv", f"--reuid={uid}", f"--regid={gid}", "--clear-groups", "--"] + command


def main():
    if len(sys.argv) not in (3, 4):
        print("usage: rerun-unprivileged.py BUILD_DIR JUNIT_REPORT [USER]", file=sys.stderr)
        return 2
    build, report = sys.argv[1], sys.argv[2]
    user = sys.argv[3] if len(sys.argv) == 4 else "nobody"
    if os.geteuid() != 0:
        print("Unprivileged reruns: not root, every test already ran as " + pwd.getpwuid(os.geteuid()).pw_name + ".")
        return 0
    names = skipped_tests(report)
    if not names:
        print("Unprivileged reruns: no test skipped as root.")
        return 0

    account = pwd.getpwnam(user)
    uid, gid = account.pw_uid, account.pw_gid
    commands = test_commands(build)
    home = tempfile.mkdtemp(prefix="orv-unprivileged-")
    os.chown(home, uid, gid)
    # The tests' own runtime and configuration folders (set by every test
    # binary) are lent to the user for the reruns.
    lent = []
    for scratch in ("runtime", "config"):
        path = os.path.join(build, "test-scratch", scratch)
        if os.path.isdir(path):
            st = os.stat(path)
            lent.append((path, st.st_uid, st.st_gid))
            os.chown(path, uid, gid)

    passed, failed, still_skipped = [], [], []
    for index, name in enumerate(names, 1):
        command, props = commands.get(name, ([], {}))
        if not command:
            failed.append(name)
            print(f"{index}/{len(names)} {name}: no command known to ctest")
            continue
        if subprocess.run(as_user(uid, gid, ["test", "-x", command[0]])).returncode != 0:
            failed.append(name)
            print(f"{index}/{len(names)} {name}: {user} cannot run {command[0]} "
                  "(the build folder and its parents must be readable by that user)")
            continue
        env = dict(os.environ, HOME=home, TMPDIR=home, USER=user, LOGNAME=user)
        for entry in props.get("ENVIRONMENT", []):
            key, _, value = entry.partition("=")
            env[key] = value
        timeout = float(props.get("TIMEOUT", 1500))
        try:
            run = subprocess.run(as_user(uid, gid, command), cwd=props.get("WORKING_DIRECTORY", build), env=env,
                                 capture_output=True, text=True, errors="replace", timeout=timeout)
            output, code = run.stdout + run.stderr, run.returncode
        except subprocess.TimeoutExpired as e:
            output, code = f"timed out after {timeout:.0f} s\n{e.stdout or ''}", -1
        if code == 0 and SKIPPED_MARK.search(output) and KNOWN_SKIPS.search(output):
            still_skipped.append(name)
            result = "Skipped again"
        elif code == 0 and SKIPPED_MARK.search(output):
            failed.append(name)
            result = "Failed (skipped for a reason other than root or libcurl)"
        elif code == 0:
            passed.append(name)
            result = "Passed"
        else:
            failed.append(name)
            result = "Failed"
        print(f"{index}/{len(names)} {name}: {result} as {user}")
        if result.startswith("Failed"):
            print(output)

    shutil.rmtree(home, ignore_errors=True)
    for path, owner, group in lent:
        os.chown(path, owner, group)
    print(f"Unprivileged reruns as {user}: {len(passed)} passed, {len(failed)} failed, "
          f"{len(still_skipped)} skipped again, of {len(names)} tests skipped as root.")
    for name in failed:
        print(f"\t{name} (Failed as {user})")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
