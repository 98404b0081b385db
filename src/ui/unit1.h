#pragma once

#include "world/world.h"
#include "files/scene_file.h"
#include "render/screen.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/midi_output.h"
#include "media/video_encoder.h"
#include "music/midi_file.h"
#include "music/performer.h"
#include "media/film_sound.h"
#include "platform/run_clock.h"

#include <QMenu>
#include <QWidget>

class MetricsWindow;
class QScrollArea;

/// The main window: the display, the floating control panel, the obstacle
/// rectangles, the timers and the popup menu. Its handlers turn user actions into
/// setting changes; the simulation itself lives in `world`.
class TForm1 : public QWidget, public Screen {
public:
    /// Builds the window to cover `monitor`, given in desktop coordinates; `seed` (tests,
    /// --seed) replaces the clock seed.
    /// Without `framePixels` the frame has none, as a headless run that draws nothing wants.
    TForm1(QRect monitor, std::optional<unsigned> seed = std::nullopt, bool framePixels = true);
    /// The same for a monitor of the given size at the desktop's origin.
    TForm1(QSize monitor, std::optional<unsigned> seed = std::nullopt) : TForm1(QRect(QPoint(), monitor), seed) {}
    ~TForm1() override;
    /// Shows the window over `screen`, the monitor it was built for.
    void showOnScreen(QScreen* screen);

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
    // " World  Time && Space "
    Label* LabelIterations;
    Label* LabelSimSpeed;
    TrackBar* TrackBarSimSpeed;
    Edit* EditDelay;
    Label* LabelPopulation;
    TrackBar* TrackBarPopulation;
    Edit* EditPop;
    GroupBox* GroupBox6;
    Button* ButtonClear;
    RadioGroup* RadioGroupClearScreenTimer;
    Button* ButtonRenderNow;
    RadioGroup* RadioGroupRenderInterval;
    RadioGroup* RadioGroupSpace;
    Label* LabelEvolvedNewAgents;
    RadioGroup* RadioGroupAuto;

    // " Agent Visualization "
    GroupBox* GroupBox1;
    Label* LabelSize;
    TrackBar* TrackBarSize;
    Edit* EditSize;
    RadioGroup* RadioGroupAgentViz;
    RadioGroup* RadioGroupColor;
    RadioGroup* RadioGroupSpectrum;
    RadioGroup* RadioGroupTrail;
    RadioGroup* RadioGroupOutline;
    RadioGroup* RadioGroupPenWidth;
    Label* LabelColorRange;
    TrackBar* TrackBarColorRange;
    Edit* EditColorRange;
    Label* LabelDepth;
    TrackBar* TrackBarDepth;
    Edit* EditDepth;
    Label* LabelCyan;
    TrackBar* TrackBarCyan;
    Edit* EditCyan;
    Label* LabelMeasureRadius;
    TrackBar* TrackBarMeasureRadius;
    Edit* EditMeasureRadius;

    // " Agent Settings "
    GroupBox* GroupBox8;
    RadioGroup* RadioGroupRules;
    Label* LabelRadius;
    TrackBar* TrackBarRadius;
    Edit* EditRadius;
    /// Reads "Gravitation" while an orbital rule is chosen, else "Independence".
    Label* Label5;
    TrackBar* TrackBarIndependence;
    Edit* EditStubbornness;
    Label* LabelVariance;
    TrackBar* TrackBarVariance;
    Edit* EditVariance;
    RadioGroup* RadioGroupObstacles;
    Label* Label12;
    GroupBox* GroupBox3;
    Button* ButtonFollowRandomAgent;
    Button* ButtonFollowNext;
    Button* ButtonFollow139Hierarchy;
    Button* ButtonFollowThree;
    RadioGroup* RadioGroupAgent0Follows;
    GroupBox* GroupBox10;
    Button* ButtonSelectColor;
    Shape* ShapeColor;
    Button* ButtonAllSelectedColor;
    Button* ButtonSetAllToCMYG;
    GroupBox* GroupBox2;
    RadioGroup* RadioGroupSound;
    RadioGroup* RadioGroupVoices;
    RadioGroup* RadioGroupKeyboard;
    RadioGroup* RadioGroupBeatsPerSecond;
    RadioGroup* RadioGroupInstrument1;
    RadioGroup* RadioGroupInstrument2;
    Memo* MemoProbe;
    GroupBox* GroupBox9;
    Label* LabelSetDirection;
    TrackBar* TrackBarSetDirection;
    Edit* EditSetDirection;
    Edit* EditDirX;
    Label* LabelSetVelocity;
    TrackBar* TrackBarSetVelocity;
    Edit* EditSetVelocity;
    Edit* EditVelX;
    GroupBox* GroupBox13;
    GroupBox* GroupBox12;
    Button* ButtonLaunchAsteroidsFromMars;
    Button* ButtonLaunchAsteroidsFromJupiter;
    Button* ButtonLaunchAsteroidsFromRadius;
    GroupBox* GroupBox14;
    TrackBar* TrackBarLaunchVelocity;
    Edit* EditLaunchVelocity;
    Label* LabelLaunchVelocity;
    Button* ButtonEqualizeVelocity;
    Button* Button1;
    Button* ButtonFormRightLane;

    // " Agents " and " Image "
    GroupBox* GroupBox5;
    Button* ButtonSavePopulation;
    Button* ButtonOpenPopulation;
    GroupBox* GroupBox4;
    Button* ButtonSaveImage;

    Timer TimerClearScreen{15000};
    /// The orbit show's relaunches.
    Timer TimerOrbits{45000};
    /// The musicians' note tick.
    Timer TimerSound{200};
    /// Auto-run's change of the music's pace and players.
    Timer TimerBeatsPerSecond{17000};

    void RadioGroupRulesClick();
    void TrackBarSimSpeedChange();
    void TrackBarPopulationChange();
    void TrackBarRadiusChange();
    void TrackBarIndependenceChange();
    void TrackBarVarianceChange();
    void TrackBarMeasureRadiusChange();
    void RadioGroupSpaceClick();
    void RadioGroupObstaclesClick();
    void RadioGroupColorClick();
    void TrackBarColorRangeChange();
    void RadioGroupSpectrumClick();
    void RadioGroupAgentVizClick();
    void TrackBarSizeChange();
    void RadioGroupOutlineClick();
    void TrackBarDepthChange();
    void TrackBarCyanChange();
    void ButtonClearClick();
    void TimerClearScreenTimer();
    void RadioGroupClearScreenTimerClick();
    void RadioGroupRenderIntervalClick();
    void ButtonRenderNowClick();
    void RadioGroupPenWidthClick();
    void RadioGroupTrailClick();
    void ButtonSaveImageClick();
    // --- end panel ---

    // --- gestures and probe: pointer/keyboard gestures, track group ---
    void buildTrackGroup();
    /// Hooks the display's presses and moves; the panel drag, the arrow keys and the
    /// obstacle geometry come through gestureEvent.
    void wireGestures();
    /// The window's share of the application-wide event filter; true when it consumed the event.
    bool gestureEvent(QObject* watched, QEvent* event);

    /// `shift`: Shift 1, Alt 2, Ctrl 4, left 8, right 16, middle 32, double-click 64.
    void PaintBox1MouseDown(int shift, int x, int y);
    void PaintBox1MouseMove(int x, int y);
    /// Coordinates relative to the panel's top-left corner.
    void GroupBoxControlsMouseDown(int x, int y);
    void GroupBoxControlsMouseMove(int x, int y);
    void GroupBoxControlsMouseUp(int x, int y);
    /// `key` is a virtual key code: left 37, up 38, right 39, down 40.
    void FormKeyDown(int key);

    /// The live agent nearest to (x, y) by truncated Manhattan distance, if under 1000; else `previous`.
    int clickPick(int x, int y, int previous) const;
    /// `agent` becomes player 1 and player 1 becomes player 2, as a Shift+click picks.
    void pickMusician(int agent);
    void placeObstacle(int x, int y);
    /// Copies Shape1..Shape3 into world.obstacles, which the step's bounce reads.
    void syncObstacles();
    void probeAgent(int x, int y);
    /// At most 15 significant digits; fixed notation from 0.00001 up to 15 integer digits;
    /// the decimal separator of the default locale.
    static QString realText(long double v);
    /// The decimal text of n, as every integer read-out shows it.
    static QString intText(int n);

    void TrackBarTrackAgentChange();
    void EditAgentToTrackChange();
    void RadioGroupTrackClick();
    void PanelNudgeLeftClick();
    void PanelNudgeRightClick();

    GroupBox* GroupBox7;
    RadioGroup* RadioGroupTrack;
    TrackBar* TrackBarTrackAgent;
    Edit* EditAgentToTrack;
    Panel* PanelNudgeLeft;
    Panel* PanelNudgeRight;
    Edit* EditWho;
    Edit* EditX;
    Edit* EditY;
    Edit* EditDX;
    Edit* EditDY;
    Edit* EditDir;
    Edit* EditVel;
    Edit* EditAlive;
    Edit* EditNN;
    Edit* EditNNR;
    Edit* EditAge;
    Edit* EditSex;
    Edit* EditHunger;
    Edit* EditWealth;
    // --- end gestures and probe ---

    // --- auto-run ---
    /// Wires the auto-run switch and timers; called once by the constructor.
    void wireAutoRun();
    void RadioGroupAutoClick();
    void TimerColorTimer();
    void TimerRulesTimer();
    void TimerRadiusTimer();
    void TimerIndependenceTimer();
    void TimerVarianceTimer();
    void TimerResetTimer();
    void TimerTrailsTimer();
    void TimerCursorTimer();
    void TimerPopulationTimer();
    void TimerRefreshTimer();
    void TimerSizeTimer();
    /// Stops both shows' timers, TimerBeatsPerSecond and TimerOrbits included.
    void stopAutoRunTimers();

    Timer TimerColor{13173};
    Timer TimerRules{17429};
    Timer TimerRadius{21987};
    Timer TimerIndependence{31417};
    Timer TimerVariance{46483};
    Timer TimerReset{37181};
    Timer TimerTrails{7777};
    Timer TimerCursor{61123};
    Timer TimerPopulation{57121};
    Timer TimerRefresh{27700};
    Timer TimerSize{1377};
    // --- end auto-run ---

    // --- collective actions and launches ---
    /// Hooks the target, colour, direction, velocity, reset and launch controls and TimerOrbits.
    void wireCollective();
    void ButtonFollowRandomAgentClick();
    void ButtonFollowNextClick();
    void ButtonFollowThreeClick();
    void ButtonFollow139HierarchyClick();
    void RadioGroupAgent0FollowsClick();
    void ButtonSelectColorClick();
    void ButtonAllSelectedColorClick();
    void ButtonSetAllToCMYGClick();
    void TrackBarSetDirectionChange();
    void TrackBarSetVelocityChange();
    /// Sweeps all agents through a series of headings, one step each; holds the thread throughout.
    void EditSetDirectionClick();
    /// Sweeps all agents through a series of speeds, one step each; holds the thread throughout.
    void EditSetVelocityClick();
    void ButtonEqualizeVelocityClick();
    void ButtonFormRightLaneClick();
    void Button1Click();
    void ButtonLaunchAsteroidsFromMarsClick();
    void ButtonLaunchAsteroidsFromJupiterClick();
    void ButtonLaunchAsteroidsFromRadiusClick();
    void TrackBarLaunchVelocityChange();
    void EditLaunchVelocityChange();
    /// The orbit show: infinite space, 700 agents, a random colour mode, launch and rule.
    void TimerOrbitsTimer();
    // --- end collective actions and launches ---

    // --- music ---
    /// Wires the music group's handlers and timers, opens the MIDI output and selects
    /// player 1's instrument.
    void startMusic();
    void RadioGroupSoundClick();
    void RadioGroupVoicesClick();
    void RadioGroupKeyboardClick();
    void RadioGroupInstrument1Click();
    void RadioGroupInstrument2Click();
    void RadioGroupBeatsPerSecondClick();
    void TimerSoundTimer();
    void TimerBeatsPerSecondTimer();
    /// Owns the output that world.midiOut points to while it is open.
    std::unique_ptr<MidiOutput> midiOutput;
    // --- end music ---

    // --- panel fit: the panel on screens smaller than itself ---
    /// Holds the panel where the screen is too small for it; null where the panel fits.
    QScrollArea* PanelScroller = nullptr;
    /// What carries the panel on the window: the scroller, or the panel itself.
    QWidget* panelFrame() const;
    void fitPanelToScreen(QSize screen);
    // --- end panel fit ---

    // --- agent file ---
    /// Saves the live agents to a text file the user chooses.
    void ButtonSavePopulationClick();
    /// Loads a saved population, then steps once and redraws, also when cancelled.
    void ButtonOpenPopulationClick();
    // --- end agent file ---

    // --- scene ---
    /// The settings a scene file holds, read off the panel in an order that sets them again.
    std::vector<SceneSetting> sceneSettings() const;
    /// Sets the controls as a hand would: the rule first, for its presets, then the others in
    /// order, the musicians, the music and the show last. Every value is checked against its
    /// control first, and on a mistake nothing is set: false with `mistake`.
    bool applySceneSettings(const std::vector<SceneSetting>& settings, SettingMistake& mistake);
    QAction* SaveScene1;
    QAction* OpenScene1;
    void SaveScene1Click();
    void OpenScene1Click();
    // --- end scene ---

    // --- recording ---
    /// "Record Video..." while idle, "Stop Recording" while recording.
    QAction* RecordVideo1;
    void RecordVideo1Click();
    /// Ends the recording so that the file plays; an error goes to the error display.
    void stopRecording();
    /// Every presented frame becomes one video frame at this rate.
    int videoFramesPerSecond = 60;
    VideoEncoder videoEncoder;
    QString videoPath;
    /// The recording's own time: each recorded frame is 1/fps second of the film.
    std::unique_ptr<RunClock> filmClock;
    /// The film's sound, while the recording has one.
    std::unique_ptr<FilmSound> filmSound;
    /// The film's sound tick, on filmClock at the live tick's pace while the music is on;
    /// the live sound keeps its own wall-clock tick.
    Timer filmSoundTimer{200};
    NotesHeard filmNotes;
    /// The reason the videos have no sound was shown; it is shown once.
    bool noFilmSoundShown = false;

    /// "Record Music..." while idle, "Stop Music Recording" while the notes are recorded.
    QAction* RecordMusic1;
    void RecordMusic1Click();
    /// Starts recording every note struck into the MIDI file `path`, on the clock `ms`
    /// (milliseconds since the start); false, with the error shown, when it cannot be written.
    bool startMusicRecording(const QString& path, std::function<long long()> ms);
    /// Writes the notes so far and ends the recording; an error goes to the error display.
    void stopMusicRecording();
    std::unique_ptr<MidiRecording> musicRecording;
    QString musicPath;
    std::function<long long()> musicMs;
    /// Hears every note the sound tick strikes, after its messages went out.
    std::function<void(int player, int program, int note)> onNoteStruck;
    // --- end recording ---

    // --- flock metrics ---
    /// Opens the measures' window, made at its first use.
    void FlockMetrics1Click();
    QAction* FlockMetrics1;
    MetricsWindow* metricsWindow = nullptr;
    // --- end flock metrics ---

    // --- display repaint ---
    /// Repaints the window at once, and the display with it: it shows the black
    /// background until the next copy of the frame. Hides QWidget::repaint so that
    /// every repaint the program asks for blanks, while an expose from the window
    /// system keeps showing the last copy.
    void repaint();
    // --- end display repaint ---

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
    /// Set by a run that steps the world itself (headless): handlers that would enter
    /// the run loop leave the stepping to it.
    bool runLoopHeld = false;
    /// Every timer of the window, for a run that puts them on its own clock.
    std::vector<Timer*> timers();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildPanel();
    /// Hands the presented frame to the recording and shows its length.
    void recordFrame();
    /// Records a change of the picture shown outside a step (a reset, a redraw).
    void recordShownChange();
    /// The frame the video ends with so far (at its start, the picture shown then).
    QImage lastRecorded_;
    void buildMenu();
    void enterRunLoop();
    std::unique_ptr<World> ownWorld_;
    bool closed_ = false;
    /// Later shows are a restore or a return to the workspace, which keep the picture.
    bool shownBefore_ = false;
    /// Another window of the program (a dialog, an error box; no popup menu) was
    /// activated since the window was last active.
    bool ownWindowActivated_ = false;
};
