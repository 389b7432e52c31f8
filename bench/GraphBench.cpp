// Speed of the visual components, each figure beside a peer measured in the
// same run, on the offscreen platform:
// - a full paint of the graph control, 8 curves of 1440 points at 694 x 400
//   pixels with net, axes, border and both scales, against plain polylines
//   of the same points drawn into an image of the same size;
// - AddPoint into a curve, against storing the value in a plain array.
#include "components/Mongraph.h"

#include <QPainter>
#include <benchmark/benchmark.h>

#include <cmath>

namespace {

constexpr int Curves = 8;
constexpr int Points = 1440;
const QSize PictureSize(694, 400);

double Sample(int curve, int j)
{
    return 1500 + 800 * std::sin(j / 90.0 + curve) + (j * 7919 % 97);
}

void Fill(TMonGraph& graph)
{
    graph.resize(PictureSize);
    graph.SetGraphCount(Curves);
    graph.SetGraphSize(Points);
    graph.SetStartDateTime(EncodeDateTime({2024, 6, 1}));
    graph.SetIntervalSize(86400);
    graph.SetYMin(0);
    graph.SetYMax(3000);
    graph.SetShowAxis(true);
    graph.SetShowBorder(true);
    graph.SetShowScaleX(true);
    graph.SetShowScaleY(true);
    for (int c = 0; c < Curves; ++c)
        for (int j = 0; j < Points; ++j)
            graph.AddPoint(j, c, Sample(c, j), j % 300 == 0);
}

void BM_GraphFullPaint(benchmark::State& state)
{
    TMonGraph graph;
    Fill(graph);
    QImage screen(PictureSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        graph.Redraw();
        graph.render(&screen);
    }
    benchmark::DoNotOptimize(screen.bits());
}
BENCHMARK(BM_GraphFullPaint)->Unit(benchmark::kMillisecond);

void BM_PeerPolylines(benchmark::State& state)
{
    std::vector<QPolygon> lines(Curves);
    for (int c = 0; c < Curves; ++c)
        for (int j = 0; j < Points; ++j)
            lines[c] << QPoint(30 + j * 649 / Points, 380 - static_cast<int>(Sample(c, j) * 365 / 3000));
    QImage screen(PictureSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        screen.fill(Qt::lightGray);
        QPainter p(&screen);
        for (const QPolygon& line : lines)
            p.drawPolyline(line);
    }
    benchmark::DoNotOptimize(screen.bits());
}
BENCHMARK(BM_PeerPolylines)->Unit(benchmark::kMillisecond);

void BM_GraphAddPoint(benchmark::State& state)
{
    TMonGraph graph;
    Fill(graph);
    int j = 0;
    double v = 1;
    for (auto _ : state) {
        graph.AddPoint(j, 3, v, false);
        j = j + 1 == Points ? 0 : j + 1;
        v = v < 3000 ? v + 1 : 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GraphAddPoint);

void BM_PeerArrayStore(benchmark::State& state)
{
    std::vector<double> values(Points);
    int j = 0;
    double v = 1;
    for (auto _ : state) {
        values[static_cast<std::size_t>(j)] = v;
        benchmark::ClobberMemory();
        j = j + 1 == Points ? 0 : j + 1;
        v = v < 3000 ? v + 1 : 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PeerArrayStore);

}  // namespace
