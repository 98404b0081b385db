#pragma once

#include "app/world.h"
#include "engine/screen.h"
#include "platform/controls.h"
#include "platform/dialogs.h"

#include <QMenu>
#include <QWidget>

/// The main window: the display, the floating control panel, the obstacle
/// rectangles, the timers and the popup menu. Its handlers turn user actions into
/// setting changes; the simulation itself lives in `world`.
class TForm1 : public QWidget, public Screen {
public:
    /// Builds the window for a monitor of the given size; `seed` replaces the clock seed in tests.
    TForm1(QSize monitor, std::optional<unsigned> seed = std::nullopt);
    ~TForm1() override;

    World& world;
    Dialogs dialogs;

    // Screen
    void presentFrame() override;
    void copyFrame() override;
    void blankDisplay() override;
    void showCounters(int iteration, int evolvedAgents) override;
    void raiseObstacles() override;
    void processMessages() override;
    void sleepMs(int ms) override;

    /// Reset with the window's part: repaint first, the evolved count shown as 0.
    void resetWorld();
    void redrawAll();

    // Handlers
    void ButtonRunClick();
    void ButtonStepClick();
    void ButtonStopClick();
    void ButtonResetClick();
    void Exit1Click();
    void Run1Click();
    void Step1Click();
    void Reset1Click();
    void ClearScreen1Click();
    void Exit2Click();
    void Hidden1Click();
    void Visible1Click();
    void Panel1Click();
    void FormShow();
    void FormActivate();
    void FormClose();

    // --- panel: controls and handlers of the six groups (except the track group) ---
    // (panel developer's block; built in src/ui/panel.cpp, buildPanel)
    // --- end panel ---

    // --- gestures and probe: pointer/keyboard gestures, track group ---
    // (gestures developer's block; src/ui/gestures.cpp, src/ui/probe.cpp, buildTrackGroup)
    void buildTrackGroup();
    // --- end gestures and probe ---

    PaintBox* PaintBox1;
    GroupBox* GroupBoxControls;
    GroupBox* GroupBox11;
    Button* ButtonRun;
    Button* ButtonStep;
    Button* ButtonStop;
    Button* ButtonReset;
    Panel* Panel1;
    Edit* EditIterations;
    Edit* EditEvolvedNewAgents;
    Edit* EditFocus;
    Shape* Shape1;
    Shape* Shape2;
    Shape* Shape3;

    QMenu* PopupMenu1;
    QAction* Exit1;
    QAction* Run1;
    QAction* Step1;
    QAction* Reset1;
    QAction* ClearScreen1;
    QAction* Exit2;
    QMenu* Controls1;
    QAction* Hidden1;
    QAction* Visible1;

    /// How many run loops are active; a close waits for them to unwind.
    int runDepth = 0;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildPanel();
    void buildMenu();
    void enterRunLoop();
    std::unique_ptr<World> ownWorld_;
    bool closed_ = false;
};
