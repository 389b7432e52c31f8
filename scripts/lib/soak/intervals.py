"""Sets of time as sorted lists of disjoint (start, end) pairs."""


def union(pairs):
    merged = []
    for a, b in sorted(p for p in pairs if p[1] > p[0]):
        if merged and a <= merged[-1][1]:
            merged[-1] = (merged[-1][0], max(merged[-1][1], b))
        else:
            merged.append((a, b))
    return merged


def subtract(pairs, holes):
    result = []
    holes = union(holes)
    for a, b in union(pairs):
        for h0, h1 in holes:
            if h1 <= a or h0 >= b:
                continue
            if h0 > a:
                result.append((a, h0))
            a = max(a, h1)
        if a < b:
            result.append((a, b))
    return result


def overlap(pairs, a, b):
    return sum(max(0.0, min(b, y) - max(a, x)) for x, y in pairs)


def covers(pairs, t):
    return any(a <= t < b for a, b in pairs)
