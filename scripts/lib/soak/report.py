"""report.txt: the seed, each fault and setpoint with its times, the verdict
per rule with its figures, and the service's resource figures."""
import time

from verdict import RECOVERY, ALLOWANCE, bound, clock

VERDICT = {True: "PASS", False: "FAIL", None: "not judged"}


def passed(rules):
    return all(rule.passed is not False for rule in rules)


def write_report(path, r, rules):
    lines = _head(r) + _faults(r) + _setpoints(r) + _lives(r) + _verdict(r, rules) + _figures(r)
    path.write_text("\n".join(lines) + "\n")


def _head(r):
    p = r.plan
    every = "a fault every minute" if p.fault_every == 1 else f"a fault every {p.fault_every:g} minutes"
    return [f"vireya soak: {p.minutes:g} minutes, {every}, seed {p.seed}",
            f"command: {r.command}",
            f"ran {time.strftime('%Y-%m-%d %H:%M:%S', time.localtime(r.t0))} to {clock(r.t_end)}",
            ""]


def _faults(r):
    lines = ["Faults (times are the clock of this machine; +s counts from the start)",
             "  #  kind          target    start     end       length  recovery bound"]
    for n, f in enumerate(sorted(r.faults, key=lambda f: f.start), 1):
        p = f.planned
        lines.append(f"{n:3}  {p.kind:<12}  {p.target:<8}  {clock(f.start)}  {clock(f.end)}  "
                     f"{f.end - f.start:5.0f} s  {bound(p.kind):5.1f} s")
    lines.append("  recovery bounds: what the service needs by design, plus "
                 f"{ALLOWANCE:g} s for a shared machine:")
    for kind, (seconds, why) in RECOVERY.items():
        lines.append(f"    {kind:<12} {seconds:4.1f} s: {why}")
    return lines + [""]


def _setpoints(r):
    lines = ["Setpoints inserted into control_vector", "  planned  inserted  value"]
    for s in sorted(r.setpoints, key=lambda s: s.planned.at):
        inserted = clock(s.inserted) if s.inserted else "--------"
        note = f"  {s.note}" if s.note else ""
        lines.append(f"  +{s.planned.at:5.0f} s {inserted}  {s.planned.value:.2f}{note}")
    return lines + [""]


def _lives(r):
    lines = ["Runs of the service", "  #  pid      started   ended     how it ended"]
    for n, life in enumerate(r.lives, 1):
        lines.append(f"{n:3}  {life.pid:<7}  {clock(life.start)}  {clock(life.end or r.t_end)}  {life.ended_by}")
    return lines + [""]


def _verdict(r, rules):
    lines = ["Verdict"]
    for rule in rules:
        lines.append(f"  {rule.number}. {rule.title}: {VERDICT[rule.passed]}")
        lines += [f"       {text}" for text in rule.lines]
    result = "PASS" if passed(rules) else "FAIL"
    if r.problems:
        lines += ["", "The soak did not go as planned, so the verdict is incomplete:"]
        lines += [f"  {text}" for text in r.problems]
        result = "the soak itself failed"
    return lines + ["", f"Result: {result}", ""]


def _figures(r):
    lines = ["The service's resources (sampled every 10 s)"]
    cpu, seconds = 0.0, 0.0
    for life in r.lives:
        own = [s for s in r.samples if s.pid == life.pid]
        if len(own) >= 2:
            cpu += own[-1].cpu - own[0].cpu
            seconds += own[-1].t - own[0].t
    if seconds > 0:
        lines.append(f"  CPU: {cpu * 3600 / seconds:.1f} s per hour of running "
                     f"({cpu:.1f} s in {seconds / 60:.1f} min)")
    if r.samples:
        for name, get in (("memory, MB", lambda s: f"{s.rss_kb / 1024:.1f}"), ("descriptors", lambda s: s.fds),
                          ("threads", lambda s: s.threads)):
            values = sorted({get(s) for s in r.samples}, key=float)
            lines.append(f"  {name}: {values[0]} to {values[-1]}")
    stalls = [p for p in r.polls if p.moment]
    if stalls:
        worst = max(stalls, key=lambda p: p.t - p.moment)
        lines.append(f"  longest wait for last_state seen: {worst.t - worst.moment:.0f} s at {clock(worst.t)}")
    return lines
