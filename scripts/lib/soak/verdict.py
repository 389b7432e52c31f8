"""The six rules of a soak's verdict, each judged from the run's record alone."""
import math
import struct
import time
from dataclasses import dataclass, field

from intervals import covers, overlap, subtract

# What recovery takes on the demo plant by design: the cycle and pass periods,
# a pass of line 1 (seven reads) with every device answering and with every
# read timing out, and the start-up up to AutoStart (tick 9 of 250 ms).
CYCLE = 0.98
PASS = 0.8
SILENT_PASS = 3.8
START_UP = 2.25
# What a shared two-core machine adds to any of them.
ALLOWANCE = 3.0
RECOVERY = {
    "database": (1.0 + 0.1 + CYCLE, "a failed reconnection pass (1 s), the work timer (0.1 s) and a cycle"),
    "line": (5.0 + PASS + CYCLE, "the reopen interval (5 s), a pass and a cycle"),
    "device": (SILENT_PASS + PASS + CYCLE, "a pass of silent reads, a good pass and a cycle"),
    "garbage": (SILENT_PASS + PASS + CYCLE, "a pass of failed reads, a good pass and a cycle"),
    "service-term": (START_UP + PASS + CYCLE, "the start-up to AutoStart, a pass and a cycle"),
    "service-kill": (START_UP + PASS + CYCLE, "the start-up to AutoStart, a pass and a cycle"),
}
# The run started inside the outage reads the plant from its local copy: its
# work connection comes back as in any outage.
RECOVERY["outage-restart"] = RECOVERY["database"]
# A minute holds a row once the service could store for this long in it.
MIN_STORING = 3.0
# A write of the setpoint before this one may still carry the one before.
STALE_WRITE = 10.0
BAND_AFTER = 600.0
RSS_BAND_KB = 2048
FD_BAND = 4

OUTAGES = ("database", "outage-restart")

LOAD = "Программа контроля загружена."
ACQUISITION_START = ">>> Запуск потока управления. <<<"
ACQUISITION_STOP = "<<< Поток управления остановлен. >>>"
PROGRAM_END = "Завершение работы"


@dataclass
class Rule:
    number: int
    title: str
    passed: bool = True  # None: nothing to judge
    lines: list = field(default_factory=list)

    def fail(self, text):
        self.passed = False
        self.lines.append(text)


def bound(kind):
    return RECOVERY[kind][0] + ALLOWANCE


def judge(r):
    return [minute_rows(r), setpoints(r), journal(r), recovery(r), band(r), no_manual_step(r)]


def clock(t):
    return time.strftime("%H:%M:%S", time.localtime(t))


def _minute_ranges(minutes):
    ranges = []
    for m in sorted(minutes):
        if ranges and m - ranges[-1][1] == 60:
            ranges[-1][1] = m
        else:
            ranges.append([m, m])
    return ", ".join(clock(a)[:5] + ("" if a == b else "-" + clock(b)[:5]) for a, b in ranges) or "none"


def _count(n, noun):
    return f"{n} {noun}" + ("" if n == 1 else "s")


def _minutes(n):
    return _count(n, "minute")


def _outages(r):
    return [(f.start, f.end + bound(f.planned.kind)) for f in r.faults if f.planned.kind in OUTAGES]


def _lives(r):
    return [(life.start, life.end or r.t_end) for life in r.lives]


# --- rule 1 ---

def minute_rows(r):
    rule = Rule(1, "a pu_data row for every minute the service ran with its devices answering")
    ups = [(a + bound("service-term"), b) for a, b in _lives(r)]
    device_faults = [(f.start, f.end + bound(f.planned.kind)) for f in r.faults
                     if f.planned.kind in ("line", "device", "garbage")]
    can_store = subtract(ups, device_faults)
    healthy = subtract(can_store, _outages(r))
    stored = {int(m) // 60 * 60 for m in r.minutes}
    expected, inside, phantom = [], [], []
    for m in range(int(r.t0) // 60 * 60, int(r.t_end) + 1, 60):
        if overlap(healthy, m, m + 60) >= MIN_STORING:
            expected.append(m)
        elif overlap(can_store, m, m + 60) >= MIN_STORING:
            inside.append(m)
        if m in stored and overlap(_lives(r), m, m + 60) == 0:
            phantom.append(m)
    lost = [m for m in expected if m not in stored]
    lost_inside = [m for m in inside if m not in stored]
    rule.lines.append(f"{_minutes(len(expected))} with the service storing: {_count(len(expected) - len(lost), 'row')}")
    if lost:
        rule.fail(f"lost: {_minute_ranges(lost)}")
    rule.lines.append(f"{_minutes(len(inside))} inside a database outage: {_count(len(inside) - len(lost_inside), 'row')}")
    if lost_inside:
        rule.fail(f"lost inside an outage: {_minute_ranges(lost_inside)}")
    if phantom:
        rule.fail(f"rows for minutes in which no service ran: {_minute_ranges(phantom)}")
    rule.lines.append("a minute has one row at most: RecMoment is the table's primary key")
    return rule


# --- rule 2 ---

def _single(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def _same(written, value):
    return abs(written - _single(value)) <= 1e-6 * max(1.0, abs(value))


def setpoints(r):
    rule = Rule(2, "every setpoint written to the device, and no value that no operator set")
    rows = [v for v in r.vector if v.value is not None]
    for row, until in zip(rows, [row.t for row in rows[1:]] + [float("inf")]):
        # Only while it is the setpoint in force: the old value written once
        # more after a newer row is no write of its own.
        writes = [w for w in r.writes if row.t - 1 <= w.t < until and _same(w.value, row.value)]
        text = f"{clock(row.t)} {row.value:.2f}: "
        if writes:
            rule.lines.append(text + f"{_count(len(writes), 'write')}, the first after {writes[0].t - row.t:.1f} s")
        else:
            rule.fail(text + "never written to the device")
    for w in r.writes:
        if not _set_by_operator(w, rows):
            rule.fail(f"{clock(w.t)}: the device received {w.value:g}, which no operator set at that time")
    for s in r.setpoints:
        if s.inserted is None:
            rule.lines.append(f"planned {s.planned.value:.2f} at +{s.planned.at:.0f} s: {s.note}")
    if not rows:
        rule.passed = None if not r.writes else rule.passed
        rule.lines.append("no setpoint row in the run")
    return rule


def _set_by_operator(write, rows):
    in_force = [row for row in rows if row.t <= write.t + 1]
    allowed = in_force[-1:]
    if len(in_force) >= 2 and write.t - in_force[-1].t <= STALE_WRITE:
        allowed = in_force[-2:]
    return any(_same(write.value, row.value) for row in allowed)


# --- rule 3 ---

def _journal_kind(text):
    kinds = {LOAD: "load", ACQUISITION_START: "start", ACQUISITION_STOP: "stop"}
    return kinds.get(text, "end" if PROGRAM_END in text else None)


def journal(r):
    rule = Rule(3, "the journal's start and end rows for every start and stop, in order")
    rows = [(row.t, _journal_kind(row.text)) for row in r.journal if _journal_kind(row.text)]
    windows = [(math.floor(a) - 1, b + 2) for a, b in _lives(r)]
    for n, (life, (a, b)) in enumerate(zip(r.lives, windows), 1):
        kinds = [k for t, k in rows if a <= t <= b]
        _check_life(rule, r, n, life, kinds)
    strays = [t for t, _ in rows if not covers(windows, t)]
    if strays:
        rule.fail(f"rows outside every run of the service at {', '.join(clock(t) for t in strays)}")
    return rule


def _check_life(rule, r, n, life, kinds):
    term = life.ended_by.startswith("SIGTERM")
    acquisition = [k for k in kinds if k in ("start", "stop")]
    wrong, missing = [], []
    if kinds.count("load") != 1:
        (missing if not kinds.count("load") else wrong).append(f"{kinds.count('load')} load rows")
    if any(a == b for a, b in zip(acquisition, acquisition[1:])) or acquisition[:1] == ["stop"]:
        wrong.append("acquisition rows out of turn: " + " ".join(acquisition))
    if "load" in kinds and "start" in kinds and kinds.index("start") < kinds.index("load"):
        wrong.append("acquisition started before the load row")
    if "start" not in acquisition:
        missing.append("no acquisition start row")
    if term and (kinds.count("end") != 1 or acquisition[-1:] != ["stop"]):
        missing.append("no end rows for the stop")
    if not term and "end" in kinds:
        wrong.append(f"an end row for a run that was not stopped ({life.ended_by})")
    if "stop" in acquisition[:-1]:
        rule.lines.append(f"run {n}: the acquisition ended and started again while the service ran")
    _life_verdict(rule, r, n, life, kinds, wrong, missing)


def _life_verdict(rule, r, n, life, kinds, wrong, missing):
    head = f"run {n} ({clock(life.start)}-{clock(life.end or r.t_end)}, {life.ended_by}): "
    for text in wrong:
        rule.fail(head + text)
    outage = covers(_outages(r), life.end or r.t_end) or covers(_outages(r), life.start)
    for text in missing:
        rule.fail(head + text + (", lost inside an outage" if outage else ""))
    if not wrong and not missing:
        rule.lines.append(head + " ".join(kinds))


# --- rule 4 ---

def _clusters(faults):
    clusters = []
    for f in sorted(faults, key=lambda f: f.start):
        deadline = f.end + bound(f.planned.kind)
        if clusters and f.start <= clusters[-1]["deadline"]:
            c = clusters[-1]
            c["faults"].append(f)
            c["end"] = max(c["end"], f.end)
            c["deadline"] = max(c["deadline"], deadline)
        else:
            clusters.append({"faults": [f], "end": f.end, "deadline": deadline})
    return clusters


def recovery(r):
    rule = Rule(4, "storing resumes within each fault's recovery bound")
    numbers = {id(f): n for n, f in enumerate(sorted(r.faults, key=lambda f: f.start), 1)}
    for c in _clusters(r.faults):
        names = ", ".join(f"#{numbers[id(f)]}" for f in c["faults"])
        first = next((p.moment for p in r.polls if p.t >= c["end"] and p.moment and p.moment >= math.ceil(c["end"])),
                     None)
        text = f"fault {names}: bound {c['deadline'] - c['end']:.1f} s after {clock(c['end'])}"
        if first is None:
            rule.fail(text + ", storing never resumed")
        elif first > c["deadline"]:
            rule.fail(text + f", storing resumed after {first - c['end']:.0f} s")
        else:
            rule.lines.append(text + f", resumed after {first - c['end']:.0f} s")
    if not r.faults:
        rule.passed = None
    return rule


# --- rule 5 ---

def band(r):
    rule = Rule(5, f"memory within {RSS_BAND_KB // 1024} MB and descriptors within {FD_BAND} of minute 10")
    judged = False
    for n, life in enumerate(r.lives, 1):
        samples = [s for s in r.samples if s.pid == life.pid and s.t - life.start >= BAND_AFTER]
        if not samples:
            continue
        judged = True
        base = samples[0]
        rss = max(abs(s.rss_kb - base.rss_kb) for s in samples)
        fds = max(abs(s.fds - base.fds) for s in samples)
        text = (f"run {n}: {_count(len(samples), 'sample')} after its minute 10, "
                f"memory {base.rss_kb / 1024:.1f} MB ± {rss / 1024:.2f} MB, descriptors {base.fds} ± {fds}")
        rule.fail(text) if rss > RSS_BAND_KB or fds > FD_BAND else rule.lines.append(text)
    if not judged:
        rule.passed = None
        rule.lines.append("no run of the service lasted 10 minutes")
    return rule


# --- rule 6 ---

def no_manual_step(r):
    rule = Rule(6, "no manual step: the soak touched the service only by the planned faults")
    planned_starts = sum(f.planned.kind.startswith("service") for f in r.faults)
    rule.lines.append(f"{len(r.faults)} faults as planned, {sum(s.inserted is not None for s in r.setpoints)} "
                      f"setpoints inserted, {len(r.lives)} starts of the service ({planned_starts} by faults)")
    for life in r.lives:
        if life.ended_by.startswith("exited"):
            rule.fail(f"the service {life.ended_by} at {clock(life.end)}; it would have needed a restart")
        if "killed" in life.ended_by:
            rule.fail(f"the service stopped at {clock(life.end)}: {life.ended_by}")
    last = r.polls[-1].t if r.polls else r.t_end
    if not any(p.moment and p.t - p.moment <= 5 for p in r.polls if p.t >= last - 30):
        rule.fail("storing had stopped at the end of the run; it would have needed a restart")
    return rule
