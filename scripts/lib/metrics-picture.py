"""Draws two plants' stored-state age and spool depth, as Prometheus's range
queries returned them, with plant a's database outage shaded.
    metrics-picture.py SERIES_FOLDER OUT.png"""
import json
import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402  (the back end comes first)
from matplotlib.ticker import MaxNLocator  # noqa: E402

COLOURS = ["#d62728", "#1f77b4"]


def series(folder, name):
    """{instance: ([t, ...], [v, ...])} of one range query's answer."""
    answer = json.loads((folder / name).read_text())
    out = {}
    for s in answer["data"]["result"]:
        points = [(float(t), float(v)) for t, v in s["values"]]
        out[s["metric"]["instance"]] = ([p[0] for p in points], [p[1] for p in points])
    return out


def spans(times, values, inside):
    """(start, end) of each stretch of samples for which inside(value) holds;
    a gap of more than one step ends a stretch (a series that went absent)."""
    out, start, last = [], None, None
    for t, v in zip(times, values):
        if start is not None and (not inside(v) or t - last > 1.5):
            out.append((start, last))
            start = None
        if inside(v) and start is None:
            start = t
        last = t
    if start is not None:
        out.append((start, last))
    return out


def main(folder, out):
    folder = Path(folder)
    plants = (folder / "plants.txt").read_text().split()
    names = {plants[0]: "plant a (its database stopped)", plants[1]: "plant b"}
    age, spool, connected, alerts = (series(folder, f)
                                     for f in ("age.json", "spool.json", "connected.json", "alerts.json"))
    t0 = min(ts[0] for ts, _ in age.values())
    fig, axes = plt.subplots(2, 1, sharex=True, figsize=(11, 6.5), constrained_layout=True)
    fig.suptitle("Two vireya plants as Prometheus saw them, scraping every second, through an outage")
    panels = [(axes[0], age, "newest stored state, age in s"), (axes[1], spool, "rows waiting in the spool")]
    for ax, data, label in panels:
        for colour, plant in zip(COLOURS, plants):
            ts, vs = data.get(plant, ([], []))
            ax.plot([t - t0 for t in ts], vs, color=colour, lw=1.6, label=names[plant])
        ts, up = connected.get(plants[0], ([], []))
        for start, end in spans(ts, up, lambda v: v == 0):
            ax.axvspan(start - t0, end - t0, color="#d62728", alpha=0.12, lw=0)
        ax.set_ylabel(label)
        ax.set_ylim(bottom=0)
        ax.grid(alpha=0.3)
    axes[0].axhline(15, color="grey", lw=0.8, ls="--")
    axes[0].text((max(ts[-1] for ts, _ in age.values()) - t0) / 2, 16, "VireyaNothingStored: above 15 s for 2 min (5 s in the test's copy)", color="grey",
                 fontsize=8, ha="center")
    ts, firing = alerts.get(plants[0], ([], []))
    for i, (start, end) in enumerate(spans(ts, firing, lambda v: v == 1)):
        axes[0].axvspan(start - t0, end - t0, ymin=0.93, ymax=1, color="#7f0000", alpha=0.8, lw=0,
                        label="VireyaNothingStored firing for plant a" if i == 0 else None)
    axes[0].legend(loc="lower left", bbox_to_anchor=(0, 1.01), ncol=3, frameon=False)
    axes[1].yaxis.set_major_locator(MaxNLocator(integer=True))
    axes[1].set_xlabel("seconds since Prometheus started (shaded: plant a's work connection down)")
    fig.savefig(out, dpi=100)


if __name__ == "__main__":
    main(*sys.argv[1:3])
