#!/usr/bin/env python3
"""Turns the key=value lines of one bench run into the Markdown table of bench/results.md."""
import sys

SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "msvcrt.dll", "advapi32.dll", "shell32.dll",
    "comctl32.dll", "comdlg32.dll", "ole32.dll", "oleaut32.dll", "ws2_32.dll", "psapi.dll",
    "version.dll", "winmm.dll", "imm32.dll", "uxtheme.dll", "ntdll.dll", "shlwapi.dll",
}
SIZE_LIMIT = 200 * 1024
PRIVATE_SLACK_KB = 64  # under 64 bytes per lookup over 1000 lookups: heap rounding, not a leak


def load(path):
    """The last value of every key, and every value of every key (some steps run repeatedly)."""
    values, every = {}, {}
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.strip()
            if "=" in line:
                key, value = line.split("=", 1)
                values[key] = value
                every.setdefault(key, []).append(value)
    return values, every


def median(xs):
    xs = sorted(xs)
    return xs[len(xs) // 2] if xs else None


class Run:
    def __init__(self, loaded):
        self.v, self.every = loaded

    def num(self, key):
        try:
            return float(self.v[key])
        except (KeyError, ValueError):
            return None

    def has(self, *keys):
        return all(self.num(k) is not None for k in keys)


def f(x, digits=1):
    return "n/a" if x is None else f"{x:.{digits}f}"


def signed(x, digits=2):
    return "n/a" if x is None else f"{x:+.{digits}f}"


def none_sub(a, b):
    return None if a is None or b is None else a - b


def ratio(a, b, digits=2):
    return "n/a" if a is None or not b else f"{a / b:.{digits}f}"


def verdict(ok):
    return "n/a" if ok is None else ("met" if ok else "**missed**")


def idle_row(r):
    t, ref = r.num("idle.tool.cpu_pct"), r.num("idle.ref.cpu_pct")
    tool = (f"{f(t, 2)} % of one processor (bench {f(r.num('idle.tool.own_pct'), 2)} + "
            f"wineserver {f(r.num('idle.tool.server_pct'), 2)})")
    tool += (f"; {f(r.num('idle.tool.waits_per_s'), 1)} waits/s, each pass costing µs: take "
             f"{f(r.num('idle.tool.us_take'), 0)}, exit check {f(r.num('idle.tool.us_ended'), 0)}, "
             f"pump {f(r.num('idle.tool.us_pump'), 0)}; with no lookup at all the prefix costs "
             f"{f(r.num('idle.background.cpu_pct'), 2)} %")
    refs = (f"{f(ref)} % (bench {f(r.num('idle.ref.own_pct'))} + "
            f"wineserver {f(r.num('idle.ref.server_pct'))}), the same loop polling without a wait; "
            f"floor: a blocking reader of the same child {f(r.num('idle.floor.cpu_pct'), 2)} %")
    return ["RunConsoleCommand's CPU, 3 s silent child", tool, refs, ratio(t, ref, 3), "≤ 1.0 %",
            verdict(None if t is None else t <= 1.0)]


def latency_row(r):
    p50, p95 = r.num("latency.tool.p50_ms"), r.num("latency.tool.p95_ms")
    floor50 = r.num("latency.floor.p50_ms")
    tool = (f"p50 {f(p50, 2)} ms, p95 {f(p95, 2)} ms, max {f(r.num('latency.tool.max_ms'), 2)} ms"
            f" (n={f(r.num('latency.tool.n'), 0)})")
    floor = (f"floor, blocking wait on the same child: p50 {f(floor50, 2)} ms,"
             f" p95 {f(r.num('latency.floor.p95_ms'), 2)} ms; without cmd.exe: p50 "
             f"{f(r.num('latency.direct.p50_ms'), 2)} ms, p95 {f(r.num('latency.direct.p95_ms'), 2)} ms")
    ok = None if p50 is None or not floor50 else p50 / floor50 <= 1.1
    return ["end latency, child exit → return", tool, floor, ratio(p50, floor50),
            "p50 ≤ 1.1 × floor", verdict(ok)]


def capture_reference(r, key):
    """The faster blocking reader: on a pipe like the tool's, or on an anonymous one."""
    named, anonymous = r.num(f"capture.{key}.ref_mbs"), r.num(f"capture.{key}.ref_anonymous_mbs")
    known = [x for x in (named, anonymous) if x is not None]
    return max(known) if known else None


def capture_row(r, size, key):
    t, ref = r.num(f"capture.{key}.tool_mbs"), capture_reference(r, key)
    tool = (f"{f(t)} MB/s (whole run incl. start {f(r.num(f'capture.{key}.tool_whole_mbs'))} MB/s); "
            f"{f(r.num(f'capture.{key}.tool_passes'), 0)} passes, "
            f"{f(r.num(f'capture.{key}.tool_waits'), 0)} waits, "
            f"{f(r.num(f'capture.{key}.tool_bytes_per_read'), 0)} bytes per take; per pass µs: "
            f"take {f(r.num(f'capture.{key}.us_take'), 0)}, "
            f"pump {f(r.num(f'capture.{key}.us_pump'), 0)}")
    refs = (f"blocking 64 KB ReadFile: {f(r.num(f'capture.{key}.ref_mbs'))} MB/s on a named pipe "
            f"like the tool's (whole run {f(r.num(f'capture.{key}.ref_whole_mbs'))} MB/s), "
            f"{f(r.num(f'capture.{key}.ref_anonymous_mbs'))} MB/s on an anonymous pipe; "
            f"the faster counts")
    ok = None if t is None or not ref else t / ref >= 0.8
    return [f"capture throughput, {size}", tool, refs, ratio(t, ref), "≥ 0.8 × reference",
            verdict(ok)]


def display_row(r):
    w, p = r.num("display.write_ms"), r.num("display.paint_ms")
    bare = r.num("display.bare_edit_write_ms")
    return ["display, 1 MB into 编辑框2", f"WriteText {f(w)} ms, then paint {f(p)} ms",
            f"none (for scale: SetWindowTextA into a bare EDIT of the same styles {f(bare)} ms)",
            ratio(w, bare), "reported", "reported" if w is not None else "n/a"]


def profile_parts(r):
    """Medians over the in-process runs of CreateMainWindow, split at the creation of controls."""
    parts = {}
    for total, timeline in zip(r.every.get("profile.create_ms", []), r.every.get("profile.timeline", [])):
        at = {}
        for entry in timeline.split(","):
            step, _, ms = entry.partition("@")
            at.setdefault(int(step), float(ms))
        if not all(k in at for k in (100, 101, 102, 108, 109, 1)):
            continue
        combos = (at[102] - at[101]) + (at[109] - at[108])
        run = {"total": float(total), "before": at[100], "combos": combos,
               "others": at[1] - at[100] - combos, "show": float(total) - at[1]}
        for k, v in run.items():
            parts.setdefault(k, []).append(v)
    return {k: median(v) for k, v in parts.items()}


def startup_row(r):
    t, ref, empty = r.num("startup.tool_ms"), r.num("startup.plain_ms"), r.num("startup.ref_ms")
    p = profile_parts(r)
    ok = None if t is None or not ref else t / ref <= 1.1
    return [f"start-up to visible window, median of {f(r.num('startup.n'), 0)}",
            f"{f(t)} ms (dravelo.exe; its window existed, hidden, at "
            f"{f(r.num('startup.tool_created_ms'))} ms). In-process CreateMainWindow, median of "
            f"{len(r.every.get('profile.create_ms', []))}: {f(p.get('total'))} ms = "
            f"{f(p.get('before'))} before the first control + {f(p.get('combos'))} the two combo "
            f"boxes + {f(p.get('others'))} the other controls + {f(p.get('show'))} showing, "
            f"activating and the first paint",
            f"{f(ref)} ms (plain_controls.exe: the same ten controls made plainly, with the same "
            f"manifest and icon); empty window {f(empty)} ms (minimal_window.exe, ratio "
            f"{ratio(t, empty)})",
            ratio(t, ref), "≤ 1.1 × reference", verdict(ok)]


def respond_row(r):
    p99 = r.num("respond.lookup.p99_ms")
    tool = (f"p50 {f(r.num('respond.lookup.p50_ms'), 2)} ms, p99 {f(p99, 2)} ms, max "
            f"{f(r.num('respond.lookup.max_ms'), 2)} ms, {f(r.num('respond.lookup.timeouts'), 0)} "
            f"timeouts (n={f(r.num('respond.lookup.n'), 0)})")
    refs = (f"no lookup: p50 {f(r.num('respond.idle.p50_ms'), 2)} ms, p99 "
            f"{f(r.num('respond.idle.p99_ms'), 2)} ms, max {f(r.num('respond.idle.max_ms'), 2)} ms")
    return ["responsiveness, WM_NULL round trip during a lookup", tool, refs,
            ratio(p99, r.num("respond.idle.p99_ms")), "p99 ≤ 15 ms",
            verdict(None if p99 is None else p99 <= 15)]


def window_cpu_row(r):
    t, ref = r.num("window_cpu.lookup_pct"), r.num("window_cpu.idle_pct")
    added = None if t is None or ref is None else t - ref
    return [f"CPU added by a waiting lookup, dravelo.exe + wineserver, {f(r.num('window_cpu.seconds'), 0)} s",
            f"{signed(added)} points ({f(t, 2)} % while a lookup waits on a silent child)",
            f"{f(ref, 2)} % with no lookup", "—", "≤ 0.3 points",
            verdict(None if added is None else added <= 0.3)]


def soak_row(r):
    keys = ["soak.start", "soak.half", "soak.after_row", "soak.after_nested"]
    if not r.has(*[k + ".handles" for k in keys]):
        return ["soak", "n/a", "none", "—", "back to start", "n/a"]
    handles = [int(r.num(k + ".handles")) for k in keys]
    private = [r.num(k + ".private_kb") for k in keys]
    depth, wrong = r.num("soak.nested_depth"), r.num("soak.wrong_results")
    left, clicks = r.num("soak.children_left"), r.num("soak.clicks")
    code, standins = r.num("close.exit_code"), r.num("close.standins_left_500ms")
    tool = (f"handles {' → '.join(map(str, handles))} (start, half, after the row, after nesting); "
            f"private KB {' → '.join(f(p, 0) for p in private)}; "
            f"handles every tenth of the row: {r.v.get('soak.handle_curve', 'n/a').replace(',', ' ')}; "
            f"handles added since the start: {r.v.get('soak.handles_added', 'n/a')}; "
            f"{f(clicks, 0)} lookups at {f(r.num('soak.lookup_ms'), 0)} ms each, nested depth "
            f"{f(depth, 0)}, {f(wrong, 0)} wrong results, {f(left, 0)} children left; "
            f"close during nested lookup ({f(r.num('close.standins_running'), 0)} stand-ins "
            f"running): exit code {f(code, 0)} after {f(r.num('close.exit_ms'), 0)} ms, "
            f"{f(r.num('close.standins_left_at_exit'), 0)} stand-ins left at exit, "
            f"{f(standins, 0)} after 500 ms")
    ok = (len(set(handles)) == 1 and private[2] - private[0] <= PRIVATE_SLACK_KB
          and private[3] - private[0] <= PRIVATE_SLACK_KB and left == 0 and wrong == 0
          and code == 0 and standins == 0 and r.num("close.nested") == 1)
    return ["soak: 1000 lookups, 20 nested, close during nested", tool, "none", "—",
            f"handles equal, private ≤ +{PRIVATE_SLACK_KB} KB, no child left, exit code 0",
            verdict(ok)]


def size_row(r):
    size = r.num("size.bytes")
    dlls = [d for d in r.v.get("size.dlls", "").split(",") if d]
    foreign = [d for d in dlls if d.lower() not in SYSTEM_DLLS]
    ok = None if size is None else size <= SIZE_LIMIT and not foreign and bool(dlls)
    return ["size of the win32 release exe", f"{f(size, 0)} bytes ({f(size / 1024 if size else None)}"
            f" KB); imports {', '.join(dlls) or 'n/a'}", "none", "—",
            "≤ 200 KB, system DLLs only", verdict(ok)]


def runtime_rows(r):
    return [idle_row(r), latency_row(r), capture_row(r, "1 MB", "1mb"),
            capture_row(r, "16 MB", "16mb"), display_row(r), startup_row(r), respond_row(r),
            window_cpu_row(r), soak_row(r)]


# The figure that each runtime row is judged by, for the side-by-side summary: the tool's and the
# reference's, in the row's order.
HEADLINES = [
    lambda r: (f"{f(r.num('idle.tool.cpu_pct'), 2)} %", f"polling {f(r.num('idle.ref.cpu_pct'))} %"),
    lambda r: (f"p50 {f(r.num('latency.tool.p50_ms'), 2)} ms",
               f"floor p50 {f(r.num('latency.floor.p50_ms'), 2)} ms"),
    lambda r: (f"{f(r.num('capture.1mb.tool_mbs'))} MB/s", f"{f(capture_reference(r, '1mb'))} MB/s"),
    lambda r: (f"{f(r.num('capture.16mb.tool_mbs'))} MB/s", f"{f(capture_reference(r, '16mb'))} MB/s"),
    lambda r: (f"{f(r.num('display.write_ms'))} ms", f"bare EDIT {f(r.num('display.bare_edit_write_ms'))} ms"),
    lambda r: (f"{f(r.num('startup.tool_ms'))} ms",
               f"plain controls {f(r.num('startup.plain_ms'))} ms; empty window "
               f"{f(r.num('startup.ref_ms'))} ms, ratio {ratio(r.num('startup.tool_ms'), r.num('startup.ref_ms'))}"),
    lambda r: (f"p99 {f(r.num('respond.lookup.p99_ms'), 2)} ms",
               f"no lookup p99 {f(r.num('respond.idle.p99_ms'), 2)} ms"),
    lambda r: (f"{signed(none_sub(r.num('window_cpu.lookup_pct'), r.num('window_cpu.idle_pct')))} points",
               "none"),
    lambda r: ("handles " + " → ".join(f(r.num(k + ".handles"), 0) for k in
                                      ["soak.start", "soak.after_row", "soak.after_nested"])
               + f", close exit code {f(r.num('close.exit_code'), 0)}", "none"),
]


def markdown(rows, header):
    out = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    out += ["| " + " | ".join(row) + " |" for row in rows]
    return "\n".join(out)


def summary(widths):
    """One line per row: each width's figure, its same-run reference and the ratio."""
    names = list(widths)
    rows = []
    per_width = {w: runtime_rows(r) for w, r in widths.items()}
    for i, headline in enumerate(HEADLINES):
        first = per_width[names[0]][i]
        cells = []
        for w in names:
            tool, ref = headline(widths[w])
            row = per_width[w][i]
            cells.append(f"{tool} (ref. {ref}; ratio {row[3]})" if ref != "none" else tool)
        rows.append([first[0], *cells, first[4], " / ".join(per_width[w][i][5] for w in names)])
    return rows


def main():
    common = Run(load(sys.argv[1]))
    widths = {"win32": Run(load(sys.argv[2])), "win64": Run(load(sys.argv[3]))}
    v = common.v
    print("# Dravelo benchmark results\n")
    print(f"- date: {v.get('run.date', 'n/a')}, code under test: {v.get('run.commit', 'n/a')}")
    print(f"- machine: {v.get('machine.nproc', '?')} processors, {v.get('machine.cpu', '?')}, "
          f"{v.get('machine.memory', '?')} memory, load average at the end {v.get('machine.load', '?')}")
    print(f"- Wine: {v.get('wine.version', 'n/a')}; every runtime row is measured twice in the same "
          "run: with the 32-bit release build (MinSizeRel, the exe users get) under WoW64, and with "
          "the x86_64 test build (Debug)")
    if v.get("run.quick") == "1":
        print("- quick run: fewer repeats and a short soak; not comparable with a full run")
    for w, r in widths.items():
        failed = sorted(k[len("failed."):] for k in r.v if k.startswith("failed."))
        if failed:
            print(f"- {w} steps that failed or timed out: {', '.join(failed)}")
    print()
    size = size_row(common)
    rows = summary(widths) + [[size[0], size[1], "—", size[4], size[5]]]
    print(markdown(rows, ["row", "32-bit release exe", "win64 build", "goal",
                          "verdict (32-bit / win64)"]))
    for w, r in widths.items():
        print(f"\n## {'32-bit release exe' if w == 'win32' else 'win64 build'}: details\n")
        print(markdown(runtime_rows(r), ["row", "measured", "reference, same run", "ratio", "goal",
                                         "verdict"]))
        steps = ", ".join(f"{k[5:-8]} {r.v[k]} s" for k in r.v
                          if k.startswith("step.") and k.endswith(".seconds"))
        print(f"\nStep durations: {steps}.")


if __name__ == "__main__":
    main()
