// Displayed steps per second of the real window: run under an X server (see
// bench/display_fps.sh). Each iteration is one pass of the run loop with a render
// interval of 1: pending events (the paint and the flush to the server among them),
// then a step that ends with its frame presented.

#include "ui/unit1.h"
#include "engine/step.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QWindow>
#include <benchmark/benchmark.h>

namespace {

void waitForExpose(QWidget& window)
{
    QElapsedTimer clock;
    clock.start();
    while (!(window.windowHandle() && window.windowHandle()->isExposed()) && clock.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

/// Arguments: 1 for a full repaint of the whole frame each step, 0 for the
/// display that repaints only what changed; then the rule. Rule 0 asks no
/// neighbours, so its steps show what the display costs with little else.
void BM_DisplayedSteps(benchmark::State& state)
{
    const QSize monitor = QGuiApplication::primaryScreen()->geometry().size();
    TForm1 form(monitor, 1u);
    form.PaintBox1->fullRepaint = state.range(0) == 1;
    form.show();
    waitForExpose(form);
    form.TrackBarPopulation->setPosition(700);
    form.RadioGroupRules->setItemIndex(int(state.range(1)));
    form.RadioGroupRenderInterval->setItemIndex(0);
    form.Visible1Click();
    for (int i = 0; i < 20; ++i) {
        form.processMessages();
        step(form.world, form);
    }
    for (auto _ : state) {
        form.processMessages();
        step(form.world, form);
    }
    form.processMessages();
    state.counters["steps_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(state.range(0) == 1 ? "full repaint" : "changes only");
    form.close();
}
BENCHMARK(BM_DisplayedSteps)
    ->ArgNames({"full", "rule"})
    ->Args({0, 2})
    ->Args({1, 2})
    ->Args({0, 0})
    ->Args({1, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
