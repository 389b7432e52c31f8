"""soak.png: time across, the service's memory, descriptors and threads, CPU
and the age of the current state as curves, the fault windows as bands."""
import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402  (the back end comes first)
from matplotlib.patches import Patch  # noqa: E402

COLOURS = {
    "database": "#d62728",
    "line": "#ff7f0e",
    "device": "#bcbd22",
    "garbage": "#9467bd",
    "service-term": "#1f77b4",
    "service-kill": "#17becf",
    "outage-restart": "#8c564b",
}


def draw(path, r, verdict_text):
    minutes = lambda t: (t - r.t0) / 60  # noqa: E731
    fig, axes = plt.subplots(5, 1, sharex=True, figsize=(12, 11), constrained_layout=True)
    fig.suptitle(f"vireya soak, seed {r.plan.seed}: {r.plan.minutes:g} min, a fault every "
                 f"{r.plan.fault_every:g} min — {verdict_text}")
    _runs(axes[0], r, minutes, lambda s: s.rss_kb / 1024, "resident memory, MB")
    _runs(axes[1], r, minutes, lambda s: s.fds, "open descriptors")
    _runs(axes[2], r, minutes, lambda s: s.threads, "threads")
    _cpu(axes[3], r, minutes)
    _state_age(axes[4], r, minutes)
    for ax in axes:
        for f in r.faults:
            ax.axvspan(minutes(f.start), minutes(f.end), color=COLOURS[f.planned.kind], alpha=0.25, lw=0)
        for s in r.setpoints:
            if s.inserted:
                ax.axvline(minutes(s.inserted), color="green", lw=0.6, ls=":")
        ax.grid(alpha=0.3)
    axes[-1].set_xlabel("minutes since the start")
    axes[-1].set_xlim(0, (r.t_end - r.t0) / 60)
    kinds = sorted({f.planned.kind for f in r.faults}, key=list(COLOURS).index)
    handles = [Patch(color=COLOURS[k], alpha=0.4, label=k) for k in kinds]
    handles.append(plt.Line2D([], [], color="green", lw=0.8, ls=":", label="setpoint"))
    axes[0].legend(handles=handles, loc="lower left", bbox_to_anchor=(0, 1.02), ncol=len(handles),
                   fontsize="small", frameon=False)
    fig.savefig(path, dpi=90)
    plt.close(fig)


def _runs(ax, r, minutes, value, label):
    """One curve per run of the service, so a restart shows as a gap."""
    for life in r.lives:
        own = [s for s in r.samples if s.pid == life.pid]
        ax.plot([minutes(s.t) for s in own], [value(s) for s in own], color="black", lw=1)
    ax.set_ylabel(label)


def _cpu(ax, r, minutes):
    for life in r.lives:
        own = [s for s in r.samples if s.pid == life.pid]
        pairs = list(zip(own, own[1:]))
        ax.plot([minutes(b.t) for a, b in pairs], [100 * (b.cpu - a.cpu) / (b.t - a.t) for a, b in pairs],
                color="black", lw=1)
    ax.set_ylabel("CPU, % of a core")


def _state_age(ax, r, minutes):
    polls = [p for p in r.polls if p.moment]
    ax.plot([minutes(p.t) for p in polls], [max(p.t - p.moment, 0.5) for p in polls], ".", ms=2, color="black")
    ax.set_yscale("log")
    ax.set_ylabel("age of last_state, s")
