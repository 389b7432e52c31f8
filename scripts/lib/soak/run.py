"""Runs a soak: the service on the plant, each planned fault and setpoint in
a thread of its own at its moment, the service sampled every 10 s and the
current state polled every second; afterwards the tables are read back."""
import os
import random
import signal
import subprocess
import threading
import time

from plant import PlantError
from record import Fault, Life, Poll, Record, Row, Sample, Setpoint

SAMPLE_EVERY = 10.0
SETTLING = 5.0
POLL_EVERY = 1.0
STOP_WAIT = 30.0  # for the service to end after SIGTERM
# Into an outage before the service is stopped: its rows of the outage wait
# in the spool by then.
RESTART_AFTER = 15.0
RESTART_DOWN = (3.0, 30.0)
INSERT_RETRY = 2.0
CLOCK_TICK = os.sysconf("SC_CLK_TCK")


class Soak:
    def __init__(self, plan, plant, command, say):
        self.plant = plant
        self.say = say
        self.record = Record(plan, command)
        self.lock = threading.Lock()
        self.service = None
        self.life = None
        self.done = threading.Event()
        self.last_insert = 0.0
        self.insert_lock = threading.Lock()

    def run(self):
        r = self.record
        r.t0 = time.time()
        self._start_service()
        threads = [self._thread(self._sample_loop), self._thread(self._poll_loop)]
        threads += [self._thread(self._fault, f) for f in r.plan.faults]
        threads += [self._thread(self._setpoint, s, i) for i, s in enumerate(r.plan.setpoints)]
        try:
            self.done.wait(r.plan.minutes * 60)
        finally:
            # Also when stopped early: each fault puts the plant back first.
            self.done.set()
            for t in threads:
                t.join()
            self._stop_service(signal.SIGTERM)
        r.t_end = time.time()
        self._read_back()
        return r

    def _thread(self, target, *args):
        t = threading.Thread(target=self._guarded, args=(target, *args), daemon=True)
        t.start()
        return t

    def _guarded(self, target, *args):
        try:
            target(*args)
        except (PlantError, OSError, ValueError) as e:
            self._problem(f"{target.__name__}: {e}")

    def _problem(self, text):
        with self.lock:
            self.record.problems.append(text)
        self.say(f"soak: {text}")

    def _wait_until(self, offset):
        """Sleeps until `offset` seconds after the start; False once the run is over."""
        return not self.done.wait(max(0.0, self.record.t0 + offset - time.time()))

    def _clock(self):
        return time.time() - self.record.t0

    # --- the service ---

    def _start_service(self):
        with self.lock:
            self.service = self.plant.start_service()
            self.life = Life(self.service.pid, time.time())
            self.record.lives.append(self.life)
        self.say(f"soak: +{self._clock():6.0f} s  service started (pid {self.service.pid})")

    def _stop_service(self, sig):
        with self.lock:
            service, life, self.service = self.service, self.life, None
        if not service:
            return
        service.send_signal(sig)
        life.ended_by = sig.name
        try:
            status = service.wait(STOP_WAIT)
            if sig != signal.SIGKILL and status != 0:
                life.ended_by += f", exit status {status}"
        except subprocess.TimeoutExpired:
            service.kill()
            service.wait()
            life.ended_by += f"; still running {STOP_WAIT:.0f} s later, so killed"
        life.end = time.time()
        self.say(f"soak: +{self._clock():6.0f} s  service ended ({life.ended_by})")

    def _watch_service(self):
        with self.lock:
            service, life = self.service, self.life
            if not service or service.poll() is None:
                return
            self.service = None
        life.end = time.time()
        life.ended_by = f"exited by itself, status {service.returncode}"
        self.say(f"soak: +{self._clock():6.0f} s  the service {life.ended_by}")

    # --- sampling ---

    def _sample_loop(self):
        n = 0
        while self._wait_until(n * SAMPLE_EVERY):
            n += 1
            with self.lock:
                # A process just started is still loading; its figures say nothing yet.
                settled = self.service and time.time() - self.life.start >= SETTLING
                pid = self.service.pid if settled else None
            sample = _sample(pid) if pid else None
            if sample:
                with self.lock:
                    self.record.samples.append(sample)

    def _poll_loop(self):
        n = 0
        while self._wait_until(n * POLL_EVERY):
            n += 1
            self._watch_service()
            try:
                rows = self.plant.query("select unix_timestamp(RecMoment) from last_state", timeout=5)
                moment = float(rows[0][0]) if rows and rows[0][0] != "NULL" else None
            except PlantError:
                moment = None
            with self.lock:
                self.record.polls.append(Poll(time.time(), moment))

    # --- faults ---

    def _fault(self, planned):
        if not self._wait_until(planned.start):
            return
        start = time.time()
        self.say(f"soak: +{self._clock():6.0f} s  {planned.kind} on {planned.target} for {planned.length:.0f} s")
        begin, end = self._actions(planned)
        begin()
        self.done.wait(max(0.0, start + planned.length - time.time()))
        end()
        with self.lock:
            self.record.faults.append(Fault(planned, start, time.time()))
        self.say(f"soak: +{self._clock():6.0f} s  {planned.kind} on {planned.target} over")

    def _actions(self, planned):
        p, line = self.plant, planned.line
        until = self.record.t0 + planned.start + planned.length
        return {
            "database": (p.kill_server, p.start_server),
            "line": (lambda: p.unplug(line), lambda: p.plug(line)),
            "device": (lambda: p.silence(line), lambda: p.wake(line)),
            "garbage": (lambda: p.garbage(line, random.Random(planned.seed), until), lambda: None),
            "service-term": (lambda: self._stop_service(signal.SIGTERM), self._start_service),
            "service-kill": (lambda: self._stop_service(signal.SIGKILL), self._start_service),
            "outage-restart": (lambda: self._restart_in_outage(random.Random(planned.seed)), p.start_server),
        }[planned.kind]

    def _restart_in_outage(self, rng):
        """The server killed, then the service stopped and started again while it is away."""
        self.plant.kill_server()
        if self.done.wait(RESTART_AFTER):
            return
        self._stop_service(rng.choice((signal.SIGTERM, signal.SIGKILL)))
        self.done.wait(rng.uniform(*RESTART_DOWN))
        self._start_service()

    # --- setpoints ---

    def _setpoint(self, planned, index):
        if not self._wait_until(planned.at):
            return
        record = Setpoint(planned)
        following = self.record.plan.setpoints[index + 1:index + 2]
        give_up = following[0].at if following else self.record.plan.minutes * 60
        while record.inserted is None and self._clock() < give_up and not self.done.is_set():
            try:
                record.inserted = self._insert(planned.value)
            except PlantError:
                record.note = "the server did not answer; inserted once it did, as an operator would"
                self.done.wait(INSERT_RETRY)
        if record.inserted is None:
            record.note = "never inserted: the server stayed away until the next setpoint"
        with self.lock:
            self.record.setpoints.append(record)
        self.say(f"soak: +{self._clock():6.0f} s  setpoint {planned.value:.2f}: {record.note or 'inserted'}")

    def _insert(self, value):
        # Rows of one second cannot be told apart by the service; an operator
        # is never that fast.
        with self.insert_lock:
            time.sleep(max(0.0, self.last_insert + 2 - time.time()))
            self.plant.query("insert into control_vector (RecMoment, UserName, _PLSZ) "
                             f"values (now(), user(), {value:.2f})")
            self.last_insert = time.time()
            return self.last_insert

    # --- the tables afterwards ---

    def _read_back(self):
        r, q = self.record, self.plant.query
        since = f"from_unixtime({int(r.t0) - 60})"
        r.minutes = [float(m) for (m,) in
                     q(f"select unix_timestamp(RecMoment) from pu_data where RecMoment >= {since}")]
        r.vector = [Row(float(t), float(v) if v != "NULL" else None) for t, v in
                    q(f"select unix_timestamp(RecMoment), _PLSZ from control_vector where RecMoment >= {since} "
                      "order by RecMoment")]
        r.journal = [Row(float(t), text=text) for t, text in
                     q(f"select unix_timestamp(RecMoment), MessageText from control_log where RecMoment >= {since} "
                       "order by RecMoment, NPP")]
        r.writes = _setpoint_writes(self.plant.dir / "line1-writes.txt")


def _sample(pid):
    try:
        status = dict(line.split(":", 1) for line in open(f"/proc/{pid}/status"))
        fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
        fds = len(os.listdir(f"/proc/{pid}/fd"))
    except (OSError, ValueError):
        return None
    cpu = (int(fields[11]) + int(fields[12])) / CLOCK_TICK
    return Sample(time.time(), pid, int(status["VmRSS"].split()[0]), fds, int(status["Threads"]), cpu)


# The setpoint's register: slave 1, register 61 of line 1 (sql/demo.sql).
SETPOINT_SLAVE, SETPOINT_REGISTER = 1, 61


def _setpoint_writes(path):
    writes = []
    if not path.exists():
        return writes
    for line in path.read_text().splitlines():
        stamp, slave, register, value = line.split()
        if (int(slave), int(register)) == (SETPOINT_SLAVE, SETPOINT_REGISTER):
            whole, millis = stamp.split(".")
            t = time.mktime(time.strptime(whole, "%Y-%m-%dT%H:%M:%S")) + int(millis) / 1000
            writes.append(Row(t, float(value)))
    return writes
