"""What a soak run saw, in one place: the plan it followed, what it did and
when, and what it read back. Times are seconds since the epoch (the clock of
this machine, which the database server and the simulators share)."""
import dataclasses
import json
from dataclasses import dataclass, field


@dataclass
class PlannedFault:
    kind: str      # one of plan.KINDS
    line: int      # 1 or 2 for the kinds on a line, else 0
    start: float   # seconds after the run's start
    length: float  # seconds
    seed: int      # of the garbage bytes

    @property
    def target(self):
        names = {"database": "server", "outage-restart": "server and service"}
        return f"line {self.line}" if self.line else names.get(self.kind, "service")


@dataclass
class PlannedSetpoint:
    at: float      # seconds after the run's start
    value: float


@dataclass
class Plan:
    seed: int
    minutes: float
    fault_every: float
    faults: list
    setpoints: list


@dataclass
class Fault:
    planned: PlannedFault
    start: float
    end: float     # when the plant was whole again


@dataclass
class Life:
    """One run of the service process, from its start to its end."""
    pid: int
    start: float
    end: float = None
    ended_by: str = ""  # "SIGTERM", "SIGKILL", or how it ended by itself


@dataclass
class Sample:
    t: float
    pid: int
    rss_kb: int
    fds: int
    threads: int
    cpu: float     # CPU seconds of the process so far


@dataclass
class Poll:
    t: float
    moment: float  # RecMoment of last_state, None while it cannot be read


@dataclass
class Setpoint:
    planned: PlannedSetpoint
    inserted: float = None
    note: str = ""


@dataclass
class Row:
    t: float
    value: float = None
    text: str = ""


@dataclass
class Record:
    plan: Plan
    command: str = ""
    t0: float = 0
    t_end: float = 0
    faults: list = field(default_factory=list)
    lives: list = field(default_factory=list)
    samples: list = field(default_factory=list)
    polls: list = field(default_factory=list)
    setpoints: list = field(default_factory=list)
    # Read back at the end.
    minutes: list = field(default_factory=list)    # RecMoment of pu_data rows
    vector: list = field(default_factory=list)     # control_vector rows, value = _PLSZ
    journal: list = field(default_factory=list)    # control_log rows in order, text
    writes: list = field(default_factory=list)     # values written to the setpoint register
    problems: list = field(default_factory=list)   # what went wrong in the soak itself


def save(record, path):
    path.write_text(json.dumps(dataclasses.asdict(record), indent=1))


def load(path):
    d = json.loads(path.read_text())
    p = d["plan"]
    plan = Plan(p["seed"], p["minutes"], p["fault_every"], [PlannedFault(**f) for f in p["faults"]],
                [PlannedSetpoint(**s) for s in p["setpoints"]])
    rows = {name: [Row(**x) for x in d[name]] for name in ("vector", "journal", "writes")}
    return Record(plan, d["command"], d["t0"], d["t_end"],
                  faults=[Fault(PlannedFault(**f.pop("planned")), **f) for f in d["faults"]],
                  lives=[Life(**x) for x in d["lives"]], samples=[Sample(**x) for x in d["samples"]],
                  polls=[Poll(**x) for x in d["polls"]],
                  setpoints=[Setpoint(PlannedSetpoint(**s.pop("planned")), **s) for s in d["setpoints"]],
                  minutes=d["minutes"], problems=d["problems"], **rows)
