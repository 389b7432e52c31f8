"""The soak's verdict rules on small hand-made runs, each showing the fault a
rule is there to catch next to the case it must let pass."""
import unittest

from plan import make_plan
from record import Fault, Life, Plan, PlannedFault, Poll, Record, Row, Sample
from verdict import band, journal, minute_rows, no_manual_step, recovery, setpoints

T0 = 1_700_000_040.0  # on a minute boundary
LOAD, START, STOP = "Программа контроля загружена.", ">>> Запуск потока управления. <<<", \
    "<<< Поток управления остановлен. >>>"
END = "...Завершение работы перед выгрузкой Windows..."


def fault(kind, start, end, line=0):
    return Fault(PlannedFault(kind, line, start - T0, end - start, 0), start, end)


def run(length=10, lives=None, faults=(), **tables):
    r = Record(Plan(1, length, 1, [], []), "", T0, T0 + length * 60)
    r.lives = lives if lives is not None else [Life(1, T0, r.t_end, "SIGTERM")]
    r.faults = list(faults)
    for name, value in tables.items():
        setattr(r, name, value)
    return r


def every_minute(a, b):
    return [float(m) for m in range(int(a) // 60 * 60, int(b), 60)]


def storing(a, b):
    """Polls that see last_state updated every second from a to b."""
    return [Poll(t, t - 0.5) for t in range(int(a), int(b))]


class MinuteRows(unittest.TestCase):
    def test_a_minute_missing_while_storing_fails(self):
        minutes = every_minute(T0, T0 + 600)
        del minutes[4]
        rule = minute_rows(run(minutes=minutes))
        self.assertFalse(rule.passed)
        self.assertIn("lost: ", " ".join(rule.lines))

    def test_minutes_inside_an_outage_count_apart_and_fail_when_lost(self):
        outage = fault("database", T0 + 120, T0 + 300)
        every = every_minute(T0, T0 + 600)
        cases = {"kept through the outage": (every, True),
                 "lost inside it": ([m for m in every if not T0 + 120 <= m < T0 + 300], False)}
        for name, (minutes, passes) in cases.items():
            with self.subTest(name):
                rule = minute_rows(run(minutes=minutes, faults=[outage]))
                self.assertEqual(rule.passed, passes)
                self.assertIn("inside a database outage", " ".join(rule.lines))

    def test_minutes_without_answering_devices_are_not_expected(self):
        silent = fault("device", T0 + 100, T0 + 250, line=2)
        minutes = [m for m in every_minute(T0, T0 + 600) if not T0 + 120 <= m < T0 + 240]
        self.assertTrue(minute_rows(run(minutes=minutes, faults=[silent])).passed)

    def test_a_row_for_a_minute_without_the_service_fails(self):
        lives = [Life(1, T0, T0 + 110, "SIGTERM"), Life(2, T0 + 250, T0 + 600, "SIGTERM")]
        rule = minute_rows(run(lives=lives, minutes=every_minute(T0, T0 + 600)))
        self.assertFalse(rule.passed)
        self.assertIn("no service ran", rule.lines[-2])


class Setpoints(unittest.TestCase):
    rows = [Row(T0 + 60, 1.65), Row(T0 + 300, 1.42)]

    def judge(self, *writes):
        return setpoints(run(vector=self.rows, writes=[Row(T0 + t, v) for t, v in writes]))

    def test_every_row_written_with_its_value_passes(self):
        rule = self.judge((62, 1.64999998), (63, 1.64999998), (302, 1.41999996))
        self.assertTrue(rule.passed, rule.lines)

    def test_wrong_writes_fail(self):
        cases = {
            "a zero after a restart": (0.0, 80),
            "the device's own value": (1.8, 80),
            "a value before any row": (1.65, 30),
            "the old value long after the new one": (1.65, 330),
        }
        for name, (value, at) in cases.items():
            with self.subTest(name):
                rule = self.judge((62, 1.65), (302, 1.42), (at, value))
                self.assertFalse(rule.passed)
                self.assertIn(f"received {value:g}", rule.lines[-1])

    def test_the_old_value_just_after_the_new_row_is_still_its_own(self):
        self.assertTrue(self.judge((62, 1.65), (301, 1.65), (303, 1.42)).passed)

    def test_a_row_never_written_fails(self):
        rule = self.judge((62, 1.65))
        self.assertFalse(rule.passed)
        self.assertIn("1.42: never written", rule.lines[1])

    def test_a_row_written_only_after_a_newer_one_came_was_never_written(self):
        rule = self.judge((301, 1.65), (303, 1.42))
        self.assertFalse(rule.passed)
        self.assertIn("1.65: never written", rule.lines[0])


class Journal(unittest.TestCase):
    def judge(self, lives, texts, faults=()):
        rows = [Row(T0 + t, text=text) for t, text in texts]
        return journal(run(lives=lives, journal=rows, faults=faults))

    def test_start_and_end_rows_in_order_pass(self):
        lives = [Life(1, T0, T0 + 100, "SIGKILL"), Life(2, T0 + 120, T0 + 300, "SIGTERM")]
        rows = [(1, LOAD), (3, START), (121, LOAD), (123, START), (200, "Новое задание: Плотность=1.5"),
                (300, END), (300, STOP)]
        self.assertTrue(self.judge(lives, rows).passed)

    def test_faulty_journals_fail(self):
        term, kill = [Life(1, T0, T0 + 300, "SIGTERM")], [Life(1, T0, T0 + 300, "SIGKILL")]
        cases = {
            "end rows missing": (term, [(1, LOAD), (3, START)]),
            "an end row of a killed run": (kill, [(1, LOAD), (3, START), (300, END)]),
            "two starts in a row": (term, [(1, LOAD), (3, START), (50, START), (300, END), (300, STOP)]),
            "started before loaded": (term, [(3, START), (4, LOAD), (300, END), (300, STOP)]),
            "a row while no service ran": (kill, [(1, LOAD), (3, START), (400, LOAD)]),
        }
        for name, (lives, rows) in cases.items():
            with self.subTest(name):
                self.assertFalse(self.judge(lives, rows).passed)

    def test_end_rows_lost_inside_an_outage_fail_and_say_so(self):
        outage = fault("database", T0 + 250, T0 + 400)
        rule = self.judge([Life(1, T0, T0 + 300, "SIGTERM")], [(1, LOAD), (3, START)], [outage])
        self.assertFalse(rule.passed)
        self.assertIn("no end rows for the stop, lost inside an outage", " ".join(rule.lines))


class Recovery(unittest.TestCase):
    def judge(self, faults, polls):
        return recovery(run(faults=faults, polls=polls))

    def test_storing_within_the_bound_passes_and_late_or_never_fails(self):
        line = fault("line", T0 + 100, T0 + 130, line=1)
        cases = {"after 5 s": (135, True), "after 20 s": (150, False), "never": (600, False)}
        for name, (resumed, passes) in cases.items():
            with self.subTest(name):
                rule = self.judge([line], storing(T0, T0 + 105) + storing(T0 + resumed, T0 + 600))
                self.assertEqual(rule.passed, passes, rule.lines)

    def test_overlapping_faults_are_judged_from_the_last_end(self):
        outage = fault("database", T0 + 100, T0 + 200)
        restart = fault("service-kill", T0 + 150, T0 + 170)
        rule = self.judge([outage, restart], storing(T0, T0 + 100) + storing(T0 + 203, T0 + 600))
        self.assertTrue(rule.passed, rule.lines)
        self.assertEqual(len(rule.lines), 1)


class Band(unittest.TestCase):
    def judge(self, minutes, growth_kb, fds=10):
        samples = [Sample(T0 + t, 1, 20000 + growth_kb * t // (minutes * 60), fds, 4, 0)
                   for t in range(0, minutes * 60, 10)]
        return band(run(length=minutes, samples=samples))

    def test_growth_beyond_the_band_fails(self):
        self.assertTrue(self.judge(30, 1000).passed)
        self.assertFalse(self.judge(30, 4000).passed)

    def test_a_run_shorter_than_ten_minutes_is_not_judged(self):
        self.assertIsNone(self.judge(9, 4000).passed)


class NoManualStep(unittest.TestCase):
    def test_a_service_that_ends_by_itself_or_stops_storing_fails(self):
        cases = {
            "clean": ([Life(1, T0, T0 + 600, "SIGTERM")], storing(T0, T0 + 600), True),
            "exited": ([Life(1, T0, T0 + 200, "exited by itself, status 1")], storing(T0, T0 + 600), False),
            "stalled": ([Life(1, T0, T0 + 600, "SIGTERM")], storing(T0, T0 + 500) + [Poll(T0 + 599, T0 + 500)],
                        False),
        }
        for name, (lives, polls, passes) in cases.items():
            with self.subTest(name):
                self.assertEqual(no_manual_step(run(lives=lives, polls=polls)).passed, passes)


class Schedule(unittest.TestCase):
    def test_a_seed_gives_the_same_plan_and_faults_end_before_the_last_minute(self):
        self.assertEqual(make_plan(7, 60, 3), make_plan(7, 60, 3))
        self.assertNotEqual(make_plan(7, 60, 3), make_plan(8, 60, 3))
        for seed in range(50):
            plan = make_plan(seed, 6, 1)
            self.assertTrue(all(f.start + f.length <= 300 for f in plan.faults))
            self.assertEqual(len({s.value for s in plan.setpoints}), len(plan.setpoints))

    def test_every_plan_restarts_the_service_inside_an_outage_and_no_fault_meets_one_on_its_resources(self):
        for seed, minutes, every in [(s, 6, 1) for s in range(30)] + [(s, 60, 2) for s in range(10)]:
            plan = make_plan(seed, minutes, every)
            restarts = [f for f in plan.faults if f.kind == "outage-restart"]
            self.assertGreaterEqual(len(restarts), 1, (seed, minutes))
            for r in restarts:
                clashing = [f for f in plan.faults if f is not r and f.kind.split("-")[0] in ("database", "service")
                            and f.start <= r.start + r.length and r.start <= f.start + f.length]
                self.assertEqual(clashing, [], (seed, minutes))


if __name__ == "__main__":
    unittest.main()
