"""Draws two plants' stored-state age and spool depth, as Prometheus's range
queries returned them, with plant a's database outage shaded.
    metrics-picture.py SERIES_FOLDER OUT.png"""
import json
import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402  (the back end comes first)

COLOURS = ["#d62728", "#1f77b4"]


def series(folder, name):
    """{instance: ([t, ...], [v, ...])} of one range query's answer."""
    answer = json.loads((folder / name).read_text())
    out = {}
    for s in answer["data"]["result"]:
        points = [(float(t), float(v)) for t, v in s["values"]]
        out[s["metric"]["instance"]] = ([p[0] for p in points], [p[1] for p in points])
    return out


def outages(times, connected):
    """(start, end) of each stretch where the connection was down."""
    spans, start = [], None
    for t, up in zip(times, connected):
        if up == 0 and start is None:
            start = t
        elif up != 0 and start is not None:
            spans.append((start, t))
            start = None
    if start is not None:
        spans.append((start, times[-1]))
    return spans


def main(folder, out):
    folder = Path(folder)
    plants = (folder / "plants.txt").read_text().split()
    names = {plants[0]: "plant a (its database stopped)", plants[1]: "plant b"}
    age, spool, connected = (series(folder, f) for f in ("age.json", "spool.json", "connected.json"))
    t0 = min(ts[0] for ts, _ in age.values())
    fig, axes = plt.subplots(2, 1, sharex=True, figsize=(11, 6.5), constrained_layout=True)
    fig.suptitle("Two vireya plants as Prometheus saw them, scraping every second, through an outage")
    panels = [(axes[0], age, "newest stored state, age in s"), (axes[1], spool, "rows waiting in the spool")]
    for ax, data, label in panels:
        for colour, plant in zip(COLOURS, plants):
            ts, vs = data.get(plant, ([], []))
            ax.plot([t - t0 for t in ts], vs, color=colour, lw=1.6, label=names[plant])
        ts, up = connected.get(plants[0], ([], []))
        for start, end in outages(ts, up):
            ax.axvspan(start - t0, end - t0, color="#d62728", alpha=0.12, lw=0)
        ax.set_ylabel(label)
        ax.set_ylim(bottom=0)
        ax.grid(alpha=0.3)
    axes[0].axhline(15, color="grey", lw=0.8, ls="--")
    axes[0].text(1, 15.5, "VireyaNothingStored threshold (15 s)", color="grey", fontsize=8)
    axes[0].legend(loc="upper left")
    axes[1].set_xlabel("seconds since Prometheus started (shaded: plant a's work connection down)")
    fig.savefig(out, dpi=100)


if __name__ == "__main__":
    main(*sys.argv[1:3])
