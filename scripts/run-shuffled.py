#!/usr/bin/python3
"""Runs every GoogleTest program of a build once whole, its cases in shuffled order, so that a case
that leans on another's leftovers (or is broken by them) fails here instead of passing case by case.

    run-shuffled.py BUILD_DIR JOBS

The seed is KORVO_SHUFFLE_SEED when set, else one made from today's date (the same all day, so a
failure can be run again); it is printed first. Programs run JOBS at a time, with the environment,
working folder and resource locks that CTest gives their cases; a program that runs longer than
20 minutes fails. A program that fails is run once more in the same order: failing again, it depends on
the order of its cases and the run fails; passing, its first failure was by chance, and is only printed.
"""
import json
import os
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

TIMEOUT = 1200


def programs(build):
    listing = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"], check=True,
                             capture_output=True, text=True).stdout
    found = {}
    for test in json.loads(listing)["tests"]:
        command = test.get("command") or []
        if len(command) < 2 or not command[1].startswith("--gtest_filter="):
            continue
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        program = found.setdefault(command[0], {"env": set(), "locks": set(), "cwd": build})
        program["env"].update(properties.get("ENVIRONMENT", []))
        program["locks"].update(properties.get("RESOURCE_LOCK", []))
        program["cwd"] = properties.get("WORKING_DIRECTORY", build)
    return found


def main():
    build, jobs = sys.argv[1], int(sys.argv[2])
    seed = os.environ.get("KORVO_SHUFFLE_SEED") or str(int(time.strftime("%Y%m%d", time.gmtime())) % 99999 + 1)
    print("Shuffled run of every test program, seed %s (KORVO_SHUFFLE_SEED=%s to repeat it)" % (seed, seed),
          flush=True)
    found = programs(build)
    locks = {name: threading.Lock() for p in found.values() for name in p["locks"]}

    def run(path):
        program = found[path]
        env = dict(os.environ)
        for assignment in program["env"]:
            name, _, value = assignment.partition("=")
            env[name] = value
        held = [locks[name] for name in sorted(program["locks"])]
        for lock in held:
            lock.acquire()
        try:
            started = time.monotonic()
            try:
                done = subprocess.run([path, "--gtest_shuffle", "--gtest_random_seed=" + seed], cwd=program["cwd"],
                                      env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                      errors="replace", timeout=TIMEOUT)
                status, output = done.returncode, done.stdout
            except subprocess.TimeoutExpired as expired:
                status, output = "timed out", (expired.stdout or b"").decode(errors="replace")
            return path, status, output, time.monotonic() - started
        finally:
            for lock in held:
                lock.release()

    failed = []
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        for path, status, output, seconds in pool.map(run, sorted(found)):
            name = os.path.relpath(path, build)
            print("%-50s %s (%.0f s)" % (name, "ok" if status == 0 else "FAILED: " + str(status), seconds), flush=True)
            if status == 0:
                continue
            print(output[-20000:], flush=True)
            # The same seed gives the same order: a program that passes in it once more failed by chance
            # (it is said, for a person to look into), one that fails again depends on its cases' order.
            _, again, _, _ = run(path)
            if again == 0:
                print("%-50s passed when run again with seed %s: a failure by chance, not of the order"
                      % (name, seed), flush=True)
            else:
                failed.append(name)
    if failed:
        print("Failed when run whole and shuffled (seed %s): %s" % (seed, " ".join(failed)))
        return 1
    return 0


sys.exit(main())
