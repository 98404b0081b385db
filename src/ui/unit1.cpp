#include "ui/unit1.h"

#include "engine/reset.h"
#include "engine/step.h"
#include "music/performer.h"
#include "render/frame.h"
#include "ui/metrics_window.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QShortcut>
#include <ctime>
#include <utility>

TForm1::TForm1(QRect monitor, std::optional<unsigned> seed, bool framePixels)
    : QWidget(nullptr, Qt::FramelessWindowHint), world(*new World), ownWorld_(&world)
{
    dialogs = standardDialogs(this);
    setAttribute(Qt::WA_DeleteOnClose, false);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);

    PaintBox1 = new PaintBox(this);
    PaintBox1->move(0, 0);
    Shape1 = new Shape(this, QColor(128, 128, 128), Qt::black);
    Shape2 = new Shape(this, QColor(128, 128, 128), Qt::black);
    Shape3 = new Shape(this, QColor(128, 128, 128), Qt::black);
    Shape1->resize(188, 170);
    Shape2->resize(60, 329);
    Shape3->resize(321, 73);
    for (Shape* s : {Shape1, Shape2, Shape3})
        s->hide();
    buildPanel();
    buildTrackGroup();
    buildMenu();
    wireGestures();
    wireAutoRun();
    wireCollective();

    world.seed = seed ? *seed : unsigned(std::time(nullptr));
    world.rng.seed(world.seed);
    const int width = monitor.width(), height = monitor.height();
    // Not the desktop's origin: that may lie on another monitor than the one the size came from.
    move(monitor.topLeft());
    resize(width, height);
    PaintBox1->resize(width, height);
    fitPanelToScreen(monitor.size());
    sizeWorld(world, width, height, framePixels);
    TrackBarMeasureRadius->setMax(height / 2);
    startMusic();
    resetWorld();

    // Key preview: the window sees every key before the focused control.
    qApp->installEventFilter(this);
}

TForm1::~TForm1()
{
    qApp->removeEventFilter(this);
    // The display paints from the world's frame, and the world goes with the members,
    // before QWidget would delete the children: they go first, in the order it would.
    while (QWidget* child = findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        delete child;
}

void TForm1::showOnScreen(QScreen* screen)
{
    // A Wayland compositor places a window as it likes, below its panels, and ignores
    // move(): only full screen on the chosen output makes the field exactly the output.
    // X11 keeps the borderless window where move() put it, as it always has.
    if (QGuiApplication::platformName().startsWith("wayland")) {
        setScreen(screen);
        showFullScreen();
    } else {
        show();
    }
}

void TForm1::buildMenu()
{
    PopupMenu1 = new QMenu(this);
    PopupMenu1->addAction(QString());
    Exit1 = PopupMenu1->addAction("Run", [this] { Exit1Click(); });
    Run1 = PopupMenu1->addAction("Step", [this] { Run1Click(); });
    Step1 = PopupMenu1->addAction("Stop", [this] { Step1Click(); });
    Reset1 = PopupMenu1->addAction("Reset", [this] { Reset1Click(); });
    ClearScreen1 = PopupMenu1->addAction("Clear Screen", [this] { ClearScreen1Click(); });
    Exit2 = PopupMenu1->addAction("Exit", [this] { Exit2Click(); });
    Controls1 = PopupMenu1->addMenu("Controls");
    Hidden1 = Controls1->addAction("Hidden", [this] { Hidden1Click(); });
    Visible1 = Controls1->addAction("Visible", [this] { Visible1Click(); });
    Controls1->setDefaultAction(Visible1);
    // The desktop's key for leaving a program, with no entry of its own in the menu.
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quit, &QShortcut::activated, this, [this] { Exit2Click(); });
    // Radio-style, yet neither item is checkable, so no check mark shows.
    auto* panelVisibility = new QActionGroup(Controls1);
    panelVisibility->addAction(Hidden1);
    panelVisibility->addAction(Visible1);
    SaveScene1 = PopupMenu1->addAction("Save Scene...", [this] { SaveScene1Click(); });
    OpenScene1 = PopupMenu1->addAction("Open Scene...", [this] { OpenScene1Click(); });
    // Shown beside the items and taken anywhere in the window, as the desktop's keys for a document.
    SaveScene1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    OpenScene1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    addActions({SaveScene1, OpenScene1});
    RecordVideo1 = PopupMenu1->addAction("Record Video...", [this] { RecordVideo1Click(); });
    RecordMusic1 = PopupMenu1->addAction("Record Music...", [this] { RecordMusic1Click(); });
    FlockMetrics1 = PopupMenu1->addAction("Flock Metrics...", [this] { FlockMetrics1Click(); });
}

void TForm1::presentFrame()
{
    if (closed_)
        return;
    PaintBox1->copyFrom(world.frameBitmap);
    if (world.measureRadius != 0) {
        const int h = world.fieldHeight / 2;
        PaintBox1->drawRowLine(h + world.measureRadius, Qt::white);
        PaintBox1->drawRowLine(h - world.measureRadius, Qt::white);
    }
    if (videoEncoder.recording())
        recordFrame();
    if (metricsWindow)
        metricsWindow->sampleStep();
}

void TForm1::copyFrame()
{
    if (closed_)
        return;
    PaintBox1->copyFrom(world.frameBitmap);
    recordShownChange();
}

void TForm1::blankDisplay()
{
    PaintBox1->blank();
    PaintBox1->repaint();
}

void TForm1::repaint()
{
    PaintBox1->blank();
    QWidget::repaint();
}

void TForm1::showCounters(int iteration, int evolvedAgents)
{
    EditIterations->setText(intText(iteration));
    EditEvolvedNewAgents->setText(intText(evolvedAgents));
}

void TForm1::raiseObstacles()
{
    // To the front, but under the panel: in the toolkit we stand in for, drawn shapes
    // never cover a windowed control. Restacking repaints, so hidden ones are left be.
    for (Shape* s : {Shape1, Shape2, Shape3})
        if (s->isVisible())
            s->stackUnder(panelFrame());
}

void TForm1::processMessages() { ::processMessages(); }

void TForm1::sleepMs(int ms) { ::sleepMs(ms); }

void TForm1::resetWorld()
{
    repaint();
    reset(world);
    EditEvolvedNewAgents->setText(intText(0));
    recordShownChange();
}

void TForm1::redrawAll() { ::redrawAll(world, *this); }

void TForm1::enterRunLoop()
{
    if (closed_ || runLoopHeld)
        return;
    ++runDepth;
    runLoop(world, *this);
    --runDepth;
    // A close that came in while the loop ran was held back until now.
    if (runDepth == 0 && world.closing && !closed_)
        close();
}

std::vector<Timer*> TForm1::timers()
{
    return {&TimerClearScreen, &TimerOrbits, &TimerSound, &TimerBeatsPerSecond, &TimerColor, &TimerRules,
            &TimerRadius, &TimerIndependence, &TimerVariance, &TimerReset, &TimerTrails, &TimerCursor,
            &TimerPopulation, &TimerRefresh, &TimerSize};
}

void TForm1::ButtonRunClick()
{
    repaint();
    enterRunLoop();
}

void TForm1::ButtonStepClick()
{
    world.halted = true;
    step(world, *this);
}

void TForm1::ButtonStopClick() { world.halted = true; }

void TForm1::ButtonResetClick()
{
    resetWorld();
    EditFocus->setFocus();
}

void TForm1::Exit1Click() { enterRunLoop(); }
void TForm1::Run1Click() { ButtonStepClick(); }
void TForm1::Step1Click() { ButtonStopClick(); }

void TForm1::Reset1Click()
{
    resetWorld();
    repaint();
}

void TForm1::ClearScreen1Click() { redrawAll(); }

void TForm1::Exit2Click()
{
    world.halted = true;
    close();
}

void TForm1::Panel1Click() { Exit2Click(); }

void TForm1::Hidden1Click() { GroupBoxControls->hide(); }
void TForm1::Visible1Click() { GroupBoxControls->show(); }

void TForm1::FlockMetrics1Click()
{
    if (!metricsWindow)
        metricsWindow = new MetricsWindow(*this);
    metricsWindow->show();
    metricsWindow->raise();
    metricsWindow->activateWindow();
}

void TForm1::FormShow() { redrawAll(); }
void TForm1::FormActivate() { redrawAll(); }

void TForm1::FormClose()
{
    stopRecording();
    stopMusicRecording();
    closeMusic(world);
    world.frameBitmap.release();
    closed_ = true;
    // A late tick would otherwise play, reset or redraw into the released frame.
    stopAutoRunTimers();
    TimerSound.setEnabled(false);
    TimerClearScreen.setEnabled(false);
    if (metricsWindow)
        metricsWindow->close();
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!closed_ && !std::exchange(shownBefore_, true))
        FormShow();
}

void TForm1::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Back from one of the program's own windows (a dialog, an error box) the window
    // redraws; back from another program, from minimised or from another workspace the
    // display only repaints from the frame, which keeps the picture and its trails.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && std::exchange(ownWindowActivated_, false)
        && !closed_)
        FormActivate();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    world.halted = true;
    world.closing = true;
    // What a dialog would ask or tell now keeps no one waiting: neither a logout nor a user
    // who has asked to leave. One already open is cancelled, so that what waits on it unwinds.
    dialogs = dialogs.whileClosing();
    cancelOpenDialogs();
    if (runDepth > 0) {
        // The loop ends at its next pass and closes the window then.
        event->ignore();
        return;
    }
    if (!closed_)
        FormClose();
    event->accept();
}

void TForm1::contextMenuEvent(QContextMenuEvent* event) { PopupMenu1->popup(event->globalPos()); }

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    // A popup menu never takes the activation from the window, so it does not count.
    if (event->type() == QEvent::WindowActivate && watched != this && watched->isWidgetType()) {
        const auto* w = static_cast<QWidget*>(watched);
        // A tool window is worked beside the field, as the panel is: no redraw on return.
        if (w->isWindow() && w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip &&
            w->windowType() != Qt::Tool)
            ownWindowActivated_ = true;
    }
    if (gestureEvent(watched, event))
        return true;
    return QWidget::eventFilter(watched, event);
}
