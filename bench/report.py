#!/usr/bin/env python3
"""Turns the key=value lines of bench runs into Markdown.

    report.py RUN_DIR                 the results of one run (RUN_DIR holds raw.txt, raw-win32.txt
                                      and raw-win64.txt)
    report.py --compare RUN_DIR...    each row's median ratio from each run, side by side

The tool and its reference are measured in one loop, taking turns, so each sample of the tool has
a partner of the reference taken moments apart. A row's figure is the median of the per-pair
ratios, with its interquartile range and the number of pairs; its verdict uses the median.
"""
import os
import sys

SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "msvcrt.dll", "advapi32.dll", "shell32.dll",
    "comctl32.dll", "comdlg32.dll", "ole32.dll", "oleaut32.dll", "ws2_32.dll", "psapi.dll",
    "version.dll", "winmm.dll", "imm32.dll", "uxtheme.dll", "ntdll.dll", "shlwapi.dll",
}
SIZE_LIMIT = 200 * 1024
PRIVATE_SLACK_KB = 64  # under 64 bytes per lookup over 1000 lookups: heap rounding, not a leak
RESPOND_P99_LIMIT_MS = 15
WIDTH_NAMES = {"win32": "32-bit release exe", "win64": "win64 build"}


def load(path):
    """The last value of every key, and every value of every key (some steps run repeatedly)."""
    values, every = {}, {}
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                line = line.strip()
                if "=" in line:
                    key, value = line.split("=", 1)
                    values[key] = value
                    every.setdefault(key, []).append(value)
    except FileNotFoundError:
        pass
    return values, every


def quantile(xs, q):
    """Linear interpolation between the closest ranks (as numpy's default and R's type 7)."""
    xs = sorted(xs)
    if not xs:
        return None
    at = q * (len(xs) - 1)
    low = int(at)
    high = min(low + 1, len(xs) - 1)
    return xs[low] + (xs[high] - xs[low]) * (at - low)


def median(xs):
    return quantile(xs, 0.5)


def percentile(xs, p):
    """Nearest rank, as the bench programs compute it."""
    xs = sorted(xs)
    if not xs:
        return None
    rank = max(1, min(len(xs), -(-len(xs) * p // 100)))
    return xs[int(rank) - 1]


class Spread:
    """The median of a series with its quartiles and size."""

    def __init__(self, xs):
        self.n = len(xs)
        self.median, self.q1, self.q3 = median(xs), quantile(xs, 0.25), quantile(xs, 0.75)

    def known(self):
        return self.median is not None

    def margin(self):
        """Half the width of the median's 95 % interval: 1.58 IQR / sqrt(n) (McGill's notch)."""
        return 1.58 * (self.q3 - self.q1) / self.n ** 0.5

    def text(self, digits=2):
        if not self.known():
            return "n/a"
        return (f"{self.median:.{digits + 1}f} (IQR {self.q1:.{digits}f}–{self.q3:.{digits}f}, "
                f"{self.n} pairs)")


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

    def samples(self, key):
        try:
            return [float(x) for x in self.v.get(key, "").split()]
        except ValueError:
            return []

    def ratios(self, tool, ref):
        return [t / r for t, r in zip(self.samples(tool), self.samples(ref)) if r > 0]

    def differences(self, tool, ref):
        return [t - r for t, r in zip(self.samples(tool), self.samples(ref))]

    def med(self, key):
        return median(self.samples(key))


def f(x, digits=1):
    return "n/a" if x is None else f"{x:.{digits}f}"


def signed(x, digits=2):
    return "n/a" if x is None else f"{x:+.{digits}f}"


def verdict(ok):
    return "n/a" if ok is None else ("met" if ok else "**missed**")


def judged(spread, goal, check):
    """The verdict on the median; "close" when the goal lies within the median's 95 % interval,
    where another run may well say the other thing."""
    if not spread.known():
        return "n/a"
    close = abs(spread.median - goal) <= spread.margin()
    return verdict(check(spread.median)) + (", close" if close else "")


# Every row: name, the tool's figure, the same-run reference, the ratio (median, IQR, pairs), the
# goal, the verdict; and for the summary, short absolute figures of the tool and the reference.
class Row:
    def __init__(self, key, name, tool, ref, spread, goal, verdict_text, short_tool="", short_ref="",
                 ratio_text=None):
        self.key, self.name, self.tool, self.ref = key, name, tool, ref
        self.spread, self.goal, self.verdict = spread, goal, verdict_text
        self.short_tool, self.short_ref = short_tool, short_ref
        self.ratio_text = ratio_text if ratio_text is not None else (
            spread.text() if spread is not None else "—")

    def cells(self):
        return [self.name, self.tool, self.ref, self.ratio_text, self.goal, self.verdict]


def idle_row(r):
    floor = Spread(r.ratios("idle.pairs.tool", "idle.pairs.floor"))
    polling = Spread(r.ratios("idle.pairs.tool", "idle.pairs.ref"))
    t, fl, ref = r.med("idle.pairs.tool"), r.med("idle.pairs.floor"), r.med("idle.pairs.ref")
    seconds = f((r.num("idle.child_ms") or 0) / 1000, 0)
    per_block = f(r.num("idle.children_per_block"), 0)
    tool = (f"{f(t, 2)} % of one processor (bench {f(r.num('idle.pairs.tool.own_pct'), 2)} + "
            f"wineserver {f(r.num('idle.pairs.tool.server_pct'), 2)}; medians); "
            f"{f(r.num('idle.tool.waits_per_s'), 1)} waits/s, each pass costing µs: take "
            f"{f(r.num('idle.tool.us_take'), 0)}, exit check {f(r.num('idle.tool.us_ended'), 0)}, "
            f"pump {f(r.num('idle.tool.us_pump'), 0)}; with no lookup at all the prefix costs "
            f"{f(r.med('idle.background'), 2)} %")
    refs = (f"floor, a blocking reader of the same child: {f(fl, 2)} % (bench "
            f"{f(r.num('idle.pairs.floor.own_pct'), 2)} + wineserver "
            f"{f(r.num('idle.pairs.floor.server_pct'), 2)}); the same loop polling without a wait: "
            f"{f(ref)} %, ratio {polling.text(3)}")
    return Row("idle", f"RunConsoleCommand's CPU, {seconds} s silent child, {per_block} in a row",
               tool, refs, floor,
               "≤ 1.1 × floor", judged(floor, 1.1, lambda m: m <= 1.1),
               f"{f(t, 2)} %", f"floor {f(fl, 2)} %; polling {f(ref)} %, ratio {f(polling.median, 3)}")


def latency_row(r):
    spread = Spread(r.ratios("latency.pairs.tool", "latency.pairs.floor"))
    tool_ms, floor_ms = r.samples("latency.pairs.tool"), r.samples("latency.pairs.floor")
    direct_ms = r.samples("latency.direct")
    tool = (f"p50 {f(percentile(tool_ms, 50), 2)} ms, p95 {f(percentile(tool_ms, 95), 2)} ms, max "
            f"{f(percentile(tool_ms, 100), 2)} ms")
    floor = (f"floor, blocking wait on the same child: p50 {f(percentile(floor_ms, 50), 2)} ms, "
             f"p95 {f(percentile(floor_ms, 95), 2)} ms; without cmd.exe (every fourth round, "
             f"n={len(direct_ms)}): p50 {f(percentile(direct_ms, 50), 2)} ms, p95 "
             f"{f(percentile(direct_ms, 95), 2)} ms")
    return Row("latency", "end latency, child exit → return", tool, floor, spread,
               "≤ 1.1 × floor", judged(spread, 1.1, lambda m: m <= 1.1),
               f"p50 {f(percentile(tool_ms, 50), 2)} ms", f"floor p50 {f(percentile(floor_ms, 50), 2)} ms")


def capture_row(r, size, key):
    """Judged against the faster of two blocking readers: the one the tool's median ratio to is
    lower."""
    k = f"capture.{key}"
    named = Spread(r.ratios(f"{k}.pairs.tool", f"{k}.pairs.named"))
    anonymous = Spread(r.ratios(f"{k}.pairs.tool", f"{k}.pairs.anonymous"))
    candidates = [(s, name) for s, name in ((named, "named"), (anonymous, "anonymous")) if s.known()]
    spread, which = min(candidates, key=lambda c: c[0].median) if candidates else (named, "named")
    t = r.med(f"{k}.pairs.tool")
    tool = (f"{f(t)} MB/s (whole run incl. start {f(r.num(f'{k}.tool_whole_mbs'))} MB/s); "
            f"{f(r.num(f'{k}.tool_passes'), 0)} passes, {f(r.num(f'{k}.tool_waits'), 0)} waits, "
            f"{f(r.num(f'{k}.tool_bytes_per_read'), 0)} bytes per take; per pass µs: "
            f"take {f(r.num(f'{k}.us_take'), 0)}, pump {f(r.num(f'{k}.us_pump'), 0)}")
    refs = (f"blocking 64 KB ReadFile: {f(r.med(f'{k}.pairs.named'))} MB/s on a named pipe like the "
            f"tool's (whole run {f(r.num(f'{k}.ref_whole_mbs'))} MB/s; ratio {named.text()}), "
            f"{f(r.med(f'{k}.pairs.anonymous'))} MB/s on an anonymous pipe (ratio "
            f"{anonymous.text()}); the faster counts: the {which} pipe")
    return Row(k, f"capture throughput, {size}", tool, refs, spread, "≥ 0.8 × reference",
               judged(spread, 0.8, lambda m: m >= 0.8), f"{f(t)} MB/s",
               f"{f(r.med(f'{k}.pairs.{which}'))} MB/s, {which} pipe")


def display_row(r):
    spread = Spread(r.ratios("display.pairs.tool", "display.pairs.bare"))
    w, bare = r.med("display.pairs.tool"), r.med("display.pairs.bare")
    return Row("display", "display, 1 MB into 编辑框2",
               f"WriteText {f(w)} ms, then paint {f(r.num('display.paint_ms'))} ms",
               f"none (for scale: SetWindowTextA into a bare EDIT of the same styles {f(bare)} ms)",
               spread, "reported", "reported" if spread.known() else "n/a",
               f"{f(w)} ms", f"bare EDIT {f(bare)} ms")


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


def startup_row(r, key, name):
    spread = Spread(r.ratios(f"{key}.pairs.tool", f"{key}.pairs.plain"))
    empty = Spread(r.ratios(f"{key}.pairs.tool", f"{key}.pairs.empty"))
    t, plain, bare = (r.med(f"{key}.pairs.{k}") for k in ("tool", "plain", "empty"))
    dpi = r.num(f"{key}.dpi")
    tool = f"{f(t)} ms (dravelo.exe; its window existed, hidden, at {f(r.num(f'{key}.tool_created_ms'))} ms)"
    if key == "startup":
        p = profile_parts(r)
        tool += (f". In-process CreateMainWindow, median of {len(r.every.get('profile.create_ms', []))}: "
                 f"{f(p.get('total'))} ms = {f(p.get('before'))} before the first control + "
                 f"{f(p.get('combos'))} the two combo boxes + {f(p.get('others'))} the other controls "
                 f"+ {f(p.get('show'))} showing, activating and the first paint")
    refs = (f"{f(plain)} ms (plain_controls.exe: the same ten controls made plainly, scaled to the "
            f"DPI, with the same manifest and icon); empty window {f(bare)} ms (minimal_window.exe, "
            f"ratio {empty.text()})")
    return Row(key, f"{name}, screen at {f(dpi, 0)} DPI", tool, refs, spread, "≤ 1.1 × reference",
               judged(spread, 1.1, lambda m: m <= 1.1), f"{f(t)} ms",
               f"plain controls {f(plain)} ms; empty window {f(bare)} ms, ratio {f(empty.median, 2)}")


def respond_row(r):
    spread = Spread(r.ratios("respond.pairs.lookup_p50", "respond.pairs.idle_p50"))
    lookup, idle = r.samples("respond.lookup.samples"), r.samples("respond.idle.samples")
    p99 = percentile(lookup, 99)
    tool = (f"p50 {f(percentile(lookup, 50), 2)} ms, p99 {f(p99, 2)} ms, max "
            f"{f(percentile(lookup, 100), 2)} ms, {f(r.num('respond.lookup.timeouts'), 0)} timeouts "
            f"(n={len(lookup)})")
    refs = (f"no lookup: p50 {f(percentile(idle, 50), 2)} ms, p99 {f(percentile(idle, 99), 2)} ms, "
            f"max {f(percentile(idle, 100), 2)} ms (n={len(idle)})")
    ok = None if p99 is None else p99 <= RESPOND_P99_LIMIT_MS and r.num("respond.lookup.timeouts") == 0
    return Row("respond", "responsiveness, WM_NULL round trip during a lookup", tool, refs, spread,
               f"p99 ≤ {RESPOND_P99_LIMIT_MS} ms (ratio: each pair's p50)", verdict(ok),
               f"p99 {f(p99, 2)} ms", f"no lookup p99 {f(percentile(idle, 99), 2)} ms")


def window_cpu_row(r):
    added = Spread(r.differences("window_cpu.pairs.lookup", "window_cpu.pairs.idle"))
    ratio = Spread(r.ratios("window_cpu.pairs.lookup", "window_cpu.pairs.idle"))
    t, idle = r.med("window_cpu.pairs.lookup"), r.med("window_cpu.pairs.idle")
    seconds = f(r.num("window_cpu.seconds"), 0)
    text = "n/a" if not added.known() else (
        f"{signed(added.median)} points (IQR {signed(added.q1)} to {signed(added.q3)}, {added.n} pairs)")
    return Row("window_cpu", f"CPU added by a waiting lookup, dravelo.exe + wineserver, {seconds} s per phase",
               f"{f(t, 2)} % while a lookup waits on a silent child (median)",
               f"{f(idle, 2)} % with no lookup (median); ratio {ratio.text()}", added,
               "≤ +0.3 points", judged(added, 0.3, lambda m: m <= 0.3),
               f"{f(t, 2)} %", f"no lookup {f(idle, 2)} %", ratio_text=text)


def click_row(r, key, name):
    k = f"click.{key}"
    spread = Spread(r.ratios(f"{k}.pairs.tool", f"{k}.pairs.reader"))
    t, ref = r.med(f"{k}.pairs.tool"), r.med(f"{k}.pairs.reader")
    tool = (f"{f(t, 2)} ms from the posted BM_CLICK to 编辑框2 holding the answer "
            f"({f(r.num(f'{k}.answer_chars'), 0)} characters); the click's handler returned, status "
            f"line written, at {f(r.med(f'{k}.tool_done'), 2)} ms")
    refs = (f"{f(ref, 2)} ms: the same cmd.exe line read by a blocking ReadFile until the pipe "
            f"breaks, then one SetWindowTextW into an EDIT of 编辑框2's styles")
    return Row(k, f"click to answer, {name}", tool, refs, spread, "≤ 1.05 × reference",
               judged(spread, 1.05, lambda m: m <= 1.05), f"{f(t, 1)} ms", f"reader {f(ref, 1)} ms")


def soak_row(r):
    keys = ["soak.start", "soak.half", "soak.after_row", "soak.after_nested"]
    if not r.has(*[k + ".handles" for k in keys]):
        return Row("soak", "soak", "n/a", "none", None, "back to start", "n/a", "n/a", "none")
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
    short = (f"handles {' → '.join(str(h) for i, h in enumerate(handles) if i != 1)}, "
             f"close exit code {f(code, 0)}")
    return Row("soak", f"soak: {f(clicks, 0)} lookups, nested, close during nested", tool, "none",
               None, f"handles equal, private ≤ +{PRIVATE_SLACK_KB} KB, no child left, exit code 0",
               verdict(ok), short, "none")


def size_row(r):
    size = r.num("size.bytes")
    dlls = [d for d in r.v.get("size.dlls", "").split(",") if d]
    foreign = [d for d in dlls if d.lower() not in SYSTEM_DLLS]
    ok = None if size is None else size <= SIZE_LIMIT and not foreign and bool(dlls)
    return Row("size", "size of the win32 release exe",
               f"{f(size, 0)} bytes ({f(size / 1024 if size else None)} KB); imports "
               f"{', '.join(dlls) or 'n/a'}", "none", None, "≤ 200 KB, system DLLs only", verdict(ok))


def runtime_rows(r):
    return [idle_row(r), latency_row(r), capture_row(r, "1 MB", "1mb"),
            capture_row(r, "16 MB", "16mb"), display_row(r),
            startup_row(r, "startup", "start-up to visible window"),
            startup_row(r, "startup144", "start-up to visible window"),
            click_row(r, "fast", "fast child"), click_row(r, "large", "1 MB answer"),
            respond_row(r), window_cpu_row(r), soak_row(r)]


def markdown(rows, header):
    out = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    out += ["| " + " | ".join(row) + " |" for row in rows]
    return "\n".join(out)


def summary(widths):
    """One line per row: each width's ratio with its spread, and the absolute figures beside."""
    per_width = {w: runtime_rows(r) for w, r in widths.items()}
    names = list(widths)
    lines = []
    for i, first in enumerate(per_width[names[0]]):
        cells = []
        for w in names:
            row = per_width[w][i]
            if row.spread is None:
                cells.append(row.short_tool)
            else:
                cells.append(f"{row.ratio_text}; {row.short_tool} (ref. {row.short_ref})")
        lines.append([first.name, *cells, first.goal, " / ".join(per_width[w][i].verdict for w in names)])
    return lines


def read_run(folder):
    common = Run(load(os.path.join(folder, "raw.txt")))
    widths = {w: Run(load(os.path.join(folder, f"raw-{w}.txt"))) for w in WIDTH_NAMES}
    return common, widths


def results(folder):
    common, widths = read_run(folder)
    v = common.v
    out = ["# Dravelo benchmark results", ""]
    out.append(f"- date: {v.get('run.date', 'n/a')}, code under test: {v.get('run.commit', 'n/a')}")
    out.append(f"- machine: {v.get('machine.nproc', '?')} processors, {v.get('machine.cpu', '?')}, "
               f"{v.get('machine.memory', '?')} memory, load average at the end {v.get('machine.load', '?')}")
    out.append(f"- Wine: {v.get('wine.version', 'n/a')}; every runtime row is measured twice in the "
               "same run: with the 32-bit release build (MinSizeRel, the exe users get) under WoW64, "
               "and with the x86_64 test build (Debug)")
    out.append("- each ratio row: the tool and its reference measured in turns in one loop; the "
               "median of the per-pair ratios, its interquartile range (IQR) and the number of "
               "pairs; the verdict uses the median")
    if v.get("run.quick") == "1":
        out.append("- quick run: fewer pairs and a short soak; not comparable with a full run")
    if v.get("run.only"):
        out.append(f"- only these steps ran: {v['run.only']}")
    for w, r in widths.items():
        failed = sorted(k[len("failed."):] for k in r.v if k.startswith("failed."))
        if failed:
            out.append(f"- {w} steps that failed or timed out: {', '.join(failed)}")
    out.append("")
    size = size_row(common)
    rows = summary(widths) + [[size.name, size.tool, "—", size.goal, size.verdict]]
    out.append(markdown(rows, ["row", "32-bit release exe: ratio (IQR, pairs); figures",
                               "win64 build: ratio (IQR, pairs); figures", "goal",
                               "verdict (32-bit / win64)"]))
    for w, r in widths.items():
        out += ["", f"## {WIDTH_NAMES[w]}: details", ""]
        out.append(markdown([row.cells() for row in runtime_rows(r)],
                            ["row", "measured", "reference, same run", "ratio: median (IQR, pairs)",
                             "goal", "verdict"]))
        steps = ", ".join(f"{k[5:-8]} {r.v[k]} s" for k in r.v
                          if k.startswith("step.") and k.endswith(".seconds"))
        out += ["", f"Step durations: {steps}."]
    return "\n".join(out)


def compare(folders):
    """Each ratio row's median (and IQR) from every run, per width, and how far the medians lie
    from their mean."""
    runs = [read_run(folder) for folder in folders]
    out = [f"Each row's median ratio from {len(runs)} runs (IQR in brackets); the last column of "
           "each width is the largest distance of a run's median from the mean of the medians "
           "(goal: within ±10 %).", ""]
    header = ["row"]
    for w in WIDTH_NAMES:
        header += [f"{w} run {i + 1}" for i in range(len(runs))] + [f"{w} ±"]
    lines = []
    first_rows = runtime_rows(runs[0][1]["win32"])
    for i, first in enumerate(first_rows):
        every = [runtime_rows(widths[w])[i].spread for _, widths in runs for w in WIDTH_NAMES]
        if first.spread is None or not any(s.known() for s in every):
            continue
        cells = [first.name]
        for w in WIDTH_NAMES:
            spreads = [runtime_rows(widths[w])[i].spread for _, widths in runs]
            is_difference = first.key == "window_cpu"
            for s in spreads:
                cells.append("n/a" if not s.known() else (
                    f"{s.median:+.2f} ({s.q1:+.2f} to {s.q3:+.2f})" if is_difference
                    else f"{s.median:.2f} ({s.q1:.2f}–{s.q3:.2f})"))
            medians = [s.median for s in spreads if s.known()]
            if is_difference or len(medians) < 2:
                cells.append("—")
            else:
                mean = sum(medians) / len(medians)
                worst = max(abs(m / mean - 1) for m in medians) * 100
                cells.append(f"±{worst:.1f} %" + ("" if worst <= 10 else " **over 10 %**"))
        lines.append(cells)
    out.append(markdown(lines, header))
    seconds = [runs[k][0].num("run.seconds") for k in range(len(runs))]
    if all(s is not None for s in seconds):
        out += ["", "Run times: " + ", ".join(f"{s / 60:.1f} min" for s in seconds) + "."]
    return "\n".join(out)


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--compare":
        print(compare(sys.argv[2:]))
    elif len(sys.argv) == 2:
        print(results(sys.argv[1]))
    else:
        sys.exit("usage: report.py RUN_DIR | report.py --compare RUN_DIR...")


if __name__ == "__main__":
    main()
