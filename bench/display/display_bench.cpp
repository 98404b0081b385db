// Displayed steps per second of the real window: run under an X server (see
// bench/display_fps.sh). Each iteration is one pass of the run loop with a render
// interval of 1: pending events (the paint and the flush to the server among them),
// then a step that ends with its frame presented.

#include "app/command_line.h"
#include "app/headless.h"
#include "ui/unit1.h"
#include "engine/step.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTemporaryDir>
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

/// Passes of the run loop after twenty to settle, counted as steps per second.
void runShown(benchmark::State& state, TForm1& form)
{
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
}

/// Arguments: 1 for a full repaint of the whole frame each step, 0 for the
/// display that repaints only what changed; then the rule. Rule 0 asks no
/// neighbours, so its steps show what the display costs with little else;
/// rule 20 is the orbit show's.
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
    runShown(state, form);
    state.SetLabel(state.range(0) == 1 ? "full repaint" : "changes only");
    form.close();
}
BENCHMARK(BM_DisplayedSteps)
    ->ArgNames({"full", "rule"})
    ->Args({0, 2})
    ->Args({1, 2})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 20})
    ->Args({1, 20})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

const char* const videoNames[] = {"", "run.mp4", "run.mkv"};

/// The same with every presented frame recorded: 0 not recording, 1 H.264, 2 lossless FFV1.
void BM_DisplayedStepsRecorded(benchmark::State& state)
{
    const QSize monitor = QGuiApplication::primaryScreen()->geometry().size();
    TForm1 form(monitor, 1u);
    form.show();
    waitForExpose(form);
    form.TrackBarPopulation->setPosition(700);
    form.RadioGroupRules->setItemIndex(2);
    form.RadioGroupRenderInterval->setItemIndex(0);
    QTemporaryDir dir;
    const char* name = videoNames[state.range(0)];
    QString reason;
    if (*name && !form.videoEncoder.start(dir.filePath(name), *videoFormatFor(name), monitor.width(),
                                          monitor.height(), 60, reason)) {
        state.SkipWithError(qPrintable(reason));
        return;
    }
    runShown(state, form);
    form.stopRecording();
    state.SetLabel(*name ? name : "not recording");
    form.close();
}
BENCHMARK(BM_DisplayedStepsRecorded)->ArgName("video")->DenseRange(0, 2)->UseRealTime()->Unit(benchmark::kMillisecond);

/// Headless runs of 240 steps of 700 agents under rule 2 on a 1920x1080 field, with the
/// same video choices; each iteration is a whole run, the window built and torn down.
void BM_HeadlessSteps(benchmark::State& state)
{
    QTemporaryDir dir;
    const int steps = 240;
    std::vector<std::string> args{"flockwork", "--headless", "--seed", "1", "--population", "700", "--rule", "2",
                                  "--steps", std::to_string(steps)};
    const char* name = videoNames[state.range(0)];
    if (*name) {
        args.push_back("--record");
        args.push_back(dir.filePath(name).toStdString());
    }
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    const Options options = readOptions(int(argv.size()), argv.data());
    for (auto _ : state)
        if (runHeadless(options, nullptr) != 0)
            state.SkipWithError("the run failed");
    state.counters["steps_per_s"] =
        benchmark::Counter(double(state.iterations()) * steps, benchmark::Counter::kIsRate);
    state.SetLabel(*name ? name : "not recording");
}
BENCHMARK(BM_HeadlessSteps)->ArgName("video")->DenseRange(0, 2)->UseRealTime()->Unit(benchmark::kMillisecond);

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
