"""The soak's driver: scripts/soak has started the plant; this runs the
service on it, injects the faults, and writes the report and the picture.
Exit status: 0 when every rule passes, 1 when one fails, 2 for a wrong
command line, 3 when the soak could not do what it planned (the plant broke
down, a fault could not be injected)."""
import argparse
import os
import random
import shlex
import signal
import sys
from pathlib import Path

from picture import draw
from plan import make_plan
from plant import Plant, PlantError
from record import load, save
from report import passed, write_report
from run import Soak
from verdict import judge


def options(argv):
    parser = argparse.ArgumentParser(
        prog="scripts/soak", description="Runs the service on the demo plant with faults injected on a "
        "schedule drawn from the seed, and judges what was lost.",
        epilog="Given first, --no-build takes the build folder as it stands.")
    parser.add_argument("--minutes", type=_positive, default=60.0, help="length of the run (default 60)")
    parser.add_argument("--fault-every", type=_positive, default=3.0, metavar="M",
                        help="one fault in every M minutes (default 3)")
    parser.add_argument("--seed", type=int, default=None, help="seed of the schedule (default: a random one)")
    parser.add_argument("--out", type=_folder, default=None, help="folder of the report, picture and logs")
    parser.add_argument("--judge-again", type=_folder, metavar="DIR",
                        help="judge the run whose figures DIR/record.json holds again, for example after a "
                        "change of the rules; writes its report and picture anew")
    parser.add_argument("--check", action="store_true", help=argparse.SUPPRESS)
    o = parser.parse_args(argv)
    if o.minutes < 2:
        parser.error("--minutes must be at least 2")
    if o.seed is None:
        o.seed = random.SystemRandom().randrange(2**31)
    return o


def _folder(text):
    """A folder named relative to where scripts/soak was called."""
    return Path(os.environ["SOAK_HERE"]) / text


def _positive(text):
    value = float(text)
    if value <= 0:
        raise argparse.ArgumentTypeError(f"not a positive number: {text}")
    return value


def say(text):
    print(text, flush=True)


def main(argv):
    o = options(argv)
    if o.check:
        return 0
    if o.judge_again:
        record = load(o.judge_again / "record.json")
        record.command += ", judged again"
        return conclude(record, o.judge_again)
    out = o.out or Path(os.environ["SOAK_BUILD"]) / "soak" / f"seed-{o.seed}"
    out.mkdir(parents=True, exist_ok=True)
    plan = make_plan(o.seed, o.minutes, o.fault_every)
    say(f"soak: seed {o.seed}, {len(plan.faults)} faults, {len(plan.setpoints)} setpoints "
        f"over {o.minutes:g} minutes; report in {out}")
    plant = Plant(os.environ["SOAK_PLANT"], os.environ["SOAK_BUILD"], out)
    command = "scripts/soak " + shlex.join(argv + ([] if "--seed" in argv else ["--seed", str(o.seed)]))
    signal.signal(signal.SIGTERM, _stop_requested)
    try:
        record = Soak(plan, plant, command, say).run()
    except PlantError as e:
        say(f"soak: the plant broke down: {e}")
        return 3
    except KeyboardInterrupt:
        say("soak: stopped before its end; no verdict")
        return 130
    finally:
        plant.stop_own_server()
        plant.keep_logs()
    save(record, out / "record.json")
    return conclude(record, out)


def _stop_requested(number, frame):
    raise KeyboardInterrupt


def conclude(record, out):
    """Writes the report and the picture; the exit status."""
    rules = judge(record)
    write_report(out / "report.txt", record, rules)
    draw(out / "soak.png", record, "PASS" if passed(rules) else "FAIL")
    say((out / "report.txt").read_text())
    if record.problems:
        return 3
    return 0 if passed(rules) else 1


sys.exit(main(sys.argv[1:]))
