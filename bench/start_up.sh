#!/usr/bin/env bash
# The launcher's start against a bare Dear ImGui window (bench/anchors), both
# started in one run under one private Xvfb, one after the other:
#   - peak memory (VmHWM) 10 seconds after start; the launcher's figure is
#     its own peak plus the peaks of the picture helpers it started (they draw
#     its SVG pictures in processes of their own), each shown too,
#   - processor time used (utime + stime) in the first 10 seconds, the
#     helpers' included,
#   - the time from start to the first frame drawn with its final fonts (the
#     launcher logs "first frame drawn with its final fonts"; the bare window
#     prints the same line after its first frame),
# and the launcher's figure divided by the bare window's. The launcher runs in
# the demo configuration of scripts/run.sh (its signed channel on nginx, a
# fresh home folder each run), built optimised in build-opt (-O2; BUILD_DIR
# names another folder). START_UP_RUNS (default 3) sets the number of runs,
# START_UP_SECONDS (default 10) the time each program runs; the medians are
# printed last.
set -euo pipefail
cd "$(dirname "$0")/.."
export BUILD_DIR="${BUILD_DIR:-build-opt}"
export KELVANE_DEMO_CMAKE_ARGS="-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DKELVANE_BUILD_BENCH=ON ${KELVANE_DEMO_CMAKE_ARGS:-}"
. scripts/demo-lib.sh
runs="${START_UP_RUNS:-3}"
seconds="${START_UP_SECONDS:-10}"

demo_build bench_bare_imgui_window >/dev/null
bare="$BUILD_DIR/bench/bench_bare_imgui_window"
demo_generate >/dev/null
demo_serve
work=$(mktemp -d)
demo_display "$work"
(
  export KELVANE_DEMO_HOME="$work/home"
  demo_environment
  python3 - "$work" "$runs" "$seconds" "$DEMO_LAUNCHER" "$bare" <<'PY'
import os, signal, statistics, subprocess, sys, time

work, runs, seconds, launcher, bare = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4], sys.argv[5]
MARK = b"first frame drawn with its final fonts"
TICK = os.sysconf("SC_CLK_TCK")

def read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""

def peak_of(pid):
    for line in read(f"/proc/{pid}/status").splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) / 1024
    return None  # ended (a zombie has no memory left to tell)

def cpu_of(pid, children=False):
    stat = read(f"/proc/{pid}/stat")
    if not stat:
        return None
    fields = stat.rsplit(")", 1)[1].split()
    own = (int(fields[11]) + int(fields[12])) / TICK  # utime, stime
    reaped = (int(fields[13]) + int(fields[14])) / TICK  # cutime, cstime: children it reaped
    return own + reaped if children else own

HELPER = "kelvane-picture-helper"

def helpers_of(pid):
    """The picture helpers among the program's children (it runs other
    tools too, which are not counted)."""
    found = set()
    for task in os.listdir(f"/proc/{pid}/task") if os.path.isdir(f"/proc/{pid}/task") else []:
        for child in read(f"/proc/{pid}/task/{task}/children").split():
            # The kernel keeps the first 15 bytes of a program's name.
            if read(f"/proc/{child}/comm").strip() == HELPER[:15]:
                found.add(int(child))
    return found

def measure(name, argv, env, run):
    log = os.path.join(work, f"{name}-{run}.log")
    with open(log, "wb") as out:
        started = time.monotonic()
        proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                                start_new_session=True)
    first = None
    # The picture helpers the program starts, by process id: their peak
    # memory and processor time as last seen while they ran.
    helpers = {}
    last_look = 0.0
    with open(log, "rb") as f:
        seen = b""
        while time.monotonic() - started < seconds:
            if first is None:
                seen += f.read()
                if MARK in seen:
                    first = time.monotonic() - started
            if proc.poll() is not None:
                break
            if time.monotonic() - last_look >= 0.01:
                last_look = time.monotonic()
                for child in helpers_of(proc.pid):
                    peak, cpu = peak_of(child), cpu_of(child)
                    if peak is not None:
                        known = helpers.setdefault(child, {"peak": 0.0, "cpu": 0.0})
                        known["peak"] = max(known["peak"], peak)
                        known["cpu"] = max(known["cpu"], cpu or 0.0)
            time.sleep(0.002)
    if proc.poll() is not None:
        sys.exit(f"{name} ended early (log: {log})")
    alive = helpers_of(proc.pid)
    own_cpu = cpu_of(proc.pid)
    # Helpers that ended and were reaped count in the launcher's children's
    # time (as would any other tool it ran and reaped); those still running
    # count with their own.
    reaped_cpu = cpu_of(proc.pid, children=True) - own_cpu
    running_cpu = sum(cpu_of(c) or 0.0 for c in alive)
    peak = peak_of(proc.pid)
    for child in alive:
        if child in helpers:
            helpers[child]["peak"] = max(helpers[child]["peak"], peak_of(child) or 0.0)
    os.killpg(proc.pid, signal.SIGKILL)
    proc.wait()
    if first is None:
        sys.exit(f"{name} drew no frame with its final fonts within {seconds:g} s (log: {log})")
    helper_peak = sum(h["peak"] for h in helpers.values())
    helper_cpu = reaped_cpu + running_cpu
    return {"own peak": peak, "helper peak": helper_peak, "helpers": len(helpers), "peak": peak + helper_peak,
            "own cpu": own_cpu, "helper cpu": helper_cpu, "cpu": own_cpu + helper_cpu, "first": first}

results = {"launcher": [], "bare": []}
for run in range(1, runs + 1):
    env = dict(os.environ)
    home = os.path.join(work, f"home-{run}")
    os.makedirs(home)
    env["HOME"] = home
    # Alternate the order, so that neither always starts on a quieter machine.
    order = [("bare", [bare]), ("launcher", [launcher])]
    if run % 2 == 0:
        order.reverse()
    for name, argv in order:
        results[name].append(measure(name, argv, env, run))
    l, b = results["launcher"][-1], results["bare"][-1]
    print(f"run {run}: launcher {l['own peak']:.0f} MiB + {l['helpers']} picture helper(s) {l['helper peak']:.0f} MiB"
          f" = {l['peak']:.0f} MiB, {l['own cpu']:.2f} + {l['helper cpu']:.2f} s CPU,"
          f" first frame {l['first']*1000:.0f} ms; "
          f"bare window {b['peak']:.0f} MiB, {b['cpu']:.2f} s CPU, first frame {b['first']*1000:.0f} ms")

def med(name, key):
    return statistics.median(r[key] for r in results[name])

rows = [("peak memory 10 s after start: launcher alone", "own peak", "{:.0f} MiB", None),
        ("peak memory 10 s after start: picture helpers", "helper peak", "{:.0f} MiB", None),
        ("peak memory 10 s after start: launcher + helpers", "peak", "{:.0f} MiB", 1.3),
        (f"CPU used in the first {seconds:g} s: launcher alone", "own cpu", "{:.2f} s", None),
        (f"CPU used in the first {seconds:g} s: launcher + helpers", "cpu", "{:.2f} s", 3.0),
        ("first frame with its final fonts", "first", "{:.2f} s", 2.0)]
print(f"\nmedians over {runs} runs (each row's own median):")
print("| measure | launcher | bare window | ratio | goal |")
print("|---|---|---|---|---|")
for label, key, form, goal in rows:
    l = med("launcher", key)
    b = med("bare", "peak" if "peak" in key else "cpu" if "cpu" in key else key)
    ratio = l / b if b > 0 else float("inf")
    print(f"| {label} | {form.format(l)} | {form.format(b)} | {ratio:.2f}x | {'<= %gx' % goal if goal else ''} |")
PY
)
