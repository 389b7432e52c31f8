"""The demo plant of scripts/lib/demo.sh as the soak drives it: the database
server, the two lines with their simulators, and the service itself."""
import os
import shutil
import signal
import subprocess
import time
from pathlib import Path

LIB = Path(__file__).resolve().parent.parent


class PlantError(Exception):
    pass


class Plant:
    def __init__(self, plant_dir, build_dir, out_dir):
        self.dir = Path(plant_dir)
        self.home = self.dir / "home"
        self.db_dir = self.dir / "mariadb"
        self.port = os.environ["VIREYA_TEST_DB_PORT"]
        self.password = os.environ["VIREYA_TEST_DB_PASSWORD"]
        self.out = Path(out_dir)
        # The output of an earlier run in the same folder would read as this run's.
        for old in self.out.glob("service-*.txt"):
            old.unlink()
        self.server = None  # a server this process restarted
        self.service_runs = 0
        # The program refuses to run twice under one name on a machine that
        # other runs share; a copy of our own keeps them apart.
        self.program = self.dir / f"vireya-soak-{os.getpid()}"
        shutil.copy2(Path(build_dir) / "src/shell/vireya", self.program)

    # --- database ---

    def query(self, sql, timeout=20):
        """Rows of `sql` as lists of texts; PlantError when the server does not answer."""
        command = ["mariadb", "--no-defaults", "-uroot", f"-p{self.password}", f"--socket={self.db_dir}/mysqld.sock",
                   "--connect-timeout=3", "-N", "-B", "vireya", "-e", sql]
        try:
            done = subprocess.run(command, capture_output=True, text=True, timeout=timeout)
        except subprocess.TimeoutExpired as e:
            raise PlantError(f"no answer in {timeout} s to {sql}") from e
        if done.returncode != 0:
            raise PlantError(done.stderr.strip())
        return [line.split("\t") for line in done.stdout.splitlines()]

    def answers(self):
        try:
            self.query("select 1", timeout=10)
            return True
        except PlantError:
            return False

    def kill_server(self):
        pid = int((self.db_dir / "mysqld.pid").read_text())
        os.kill(pid, signal.SIGKILL)
        if self.server:
            self.server.wait()
            self.server = None
        _wait_for(lambda: not _alive(pid), 30, "the killed server to go")

    def start_server(self):
        """Starts the server again on its data; returns once it answers."""
        script = 'source "$0"; mariadb_serve "$1" "$2"'
        self.server = subprocess.Popen(["bash", "-c", script, str(LIB / "mariadb.sh"), str(self.db_dir), self.port],
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _wait_for(self.answers, 300, "the restarted server to answer")

    def stop_own_server(self):
        if self.server:
            self.server.terminate()
            self.server.wait(60)
            self.server = None

    # --- lines and devices ---

    def unplug(self, line):
        self._hold(line, "unplugged", "socat")

    def plug(self, line):
        self._release(line, "unplugged")

    def silence(self, line):
        self._hold(line, "silent", "devsim")

    def wake(self, line):
        self._release(line, "silent")

    def _hold(self, line, hold, process):
        """Ends a process of the line and keeps it from coming back (scripts/lib/demo.sh)."""
        (self.dir / f"line{line}.{hold}").touch()
        os.kill(self._pid(f"line{line}.{process}"), signal.SIGTERM)

    def _release(self, line, hold):
        """Lets the line come back; returns once its simulator runs again."""
        old = self._pid(f"line{line}.devsim")
        (self.dir / f"line{line}.{hold}").unlink()
        _wait_for(lambda: self._pid(f"line{line}.devsim") != old, 30, f"the simulator of line {line} to run again")

    def garbage(self, line, rng, until):
        """Bursts of random bytes from the devices' end of the line, as noise."""
        fd = os.open(self.dir / f"line{line}-devices", os.O_WRONLY | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            while time.time() < until:
                try:
                    os.write(fd, rng.randbytes(rng.randint(8, 64)))
                except BlockingIOError:
                    pass
                time.sleep(rng.uniform(0.02, 0.3))
        finally:
            os.close(fd)

    def _pid(self, name):
        return int((self.dir / f"{name}.pid").read_text())

    # --- the service ---

    def start_service(self):
        self.service_runs += 1
        output = open(self.out / f"service-{self.service_runs}.txt", "w")
        with output:
            return subprocess.Popen([str(self.program), "--headless", "--home", str(self.home)],
                                    stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT)

    def keep_logs(self):
        if (self.home / "LOG").is_dir():
            shutil.rmtree(self.out / "LOG", ignore_errors=True)
            shutil.copytree(self.home / "LOG", self.out / "LOG")
        for line in (1, 2):
            writes = self.dir / f"line{line}-writes.txt"
            if writes.exists():
                shutil.copy2(writes, self.out)


def _alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False


def _wait_for(condition, seconds, what):
    end = time.time() + seconds
    while not condition():
        if time.time() > end:
            raise PlantError(f"waited {seconds} s for {what}")
        time.sleep(0.1)
