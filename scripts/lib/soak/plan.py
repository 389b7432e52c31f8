"""The schedule of a soak, drawn from its seed alone, so that a run can be
repeated exactly: one fault in each slot of --fault-every minutes, one of them
a restart of the service inside a database outage, and one operator setpoint
per slot, half of them inside the slot's fault."""
import random

from record import Plan, PlannedFault, PlannedSetpoint

RESTART_IN_OUTAGE = "outage-restart"
KINDS = ("database", "line", "device", "garbage", "service-term", "service-kill", RESTART_IN_OUTAGE)
# Seconds each kind lasts: the server killed until it is started again, a
# line's pseudo-terminals gone, a simulator stopped, garbage bursting onto a
# line, the service stopped (SIGTERM) or killed (SIGKILL) until it is started;
# the server killed and the service stopped and started again meanwhile, long
# enough for the new run to keep a whole minute before the server is back.
LENGTHS = {
    "database": (30, 300),
    "line": (5, 60),
    "device": (10, 60),
    "garbage": (1, 10),
    "service-term": (3, 30),
    "service-kill": (3, 30),
    RESTART_IN_OUTAGE: (150, 300),
}
# No fault in the last minute, so that the recovery from the last one shows;
# none in the first seconds either, while the service starts.
SETTLE = 60.0
# Room left after a fault before the same thing is hit again.
RESOURCE_GAP = 15.0
# The device holds this before any operator sets a value.
DEVICE_START_VALUE = 1.8


def make_plan(seed, minutes, fault_every):
    rng = random.Random(seed)
    slot = fault_every * 60.0
    last_start = minutes * 60.0 - SETTLE
    starts = [k * slot + rng.uniform(0.1, 0.6) * slot for k in range(int(last_start // slot))]
    fitting = [k for k, start in enumerate(starts) if start + LENGTHS[RESTART_IN_OUTAGE][0] <= last_start]
    # Drawn first, so that no other fault takes its place.
    forced = rng.choice(fitting) if fitting else None
    faults = [_draw_fault(rng, [], starts[forced], last_start, [RESTART_IN_OUTAGE])] if fitting else []
    for k, start in enumerate(starts):
        fault = None if k == forced else _draw_fault(rng, faults, start, last_start, rng.sample(KINDS, len(KINDS)))
        if fault:
            faults.append(fault)
    faults.sort(key=lambda f: f.start)
    return Plan(seed, minutes, fault_every, faults, _draw_setpoints(rng, faults, slot, last_start))


def _resources(kind, line):
    if kind == RESTART_IN_OUTAGE:
        return {"database", "service"}
    return {f"line {line}" if line else kind.split("-")[0]}


def _busy(faults, resources, start, length):
    return any(_resources(f.kind, f.line) & resources
               and f.start <= start + length + RESOURCE_GAP and start <= f.start + f.length + RESOURCE_GAP
               for f in faults)


def _draw_fault(rng, faults, start, last_start, kinds):
    for kind in kinds:
        low, high = LENGTHS[kind]
        line = rng.choice((1, 2)) if kind in ("line", "device", "garbage") else 0
        length = min(rng.uniform(low, high), last_start - start)
        if length >= low and not _busy(faults, _resources(kind, line), start, length):
            return PlannedFault(kind, line, round(start, 1), round(length, 1), rng.randrange(2**31))
    return None


def _draw_setpoints(rng, faults, slot, last_start):
    values = [v / 100 for v in range(130, 221) if v != round(DEVICE_START_VALUE * 100)]
    rng.shuffle(values)
    setpoints = []
    for k in range(int(last_start // slot)):
        fault = next((f for f in faults if k * slot <= f.start < (k + 1) * slot), None)
        if fault and fault.length >= 4 and rng.random() < 0.5:
            at = rng.uniform(fault.start + 1, fault.start + fault.length - 1)
        else:
            at = rng.uniform(k * slot, min((k + 1) * slot, last_start))
        if not setpoints or at - setpoints[-1].at >= 5:
            setpoints.append(PlannedSetpoint(round(at, 1), values[len(setpoints) % len(values)]))
    return setpoints
