#pragma once

#include "platform/canvas.h"
#include "world/huge_pages.h"
#include "world/neighbour_index.h"
#include "world/run_limits.h"
#include "world/vicsek_flock.h"

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

/// Slots the agent table has at least, whatever the population: what the window's
/// collective controls and tracking cover, so that a run of the panel's sizes
/// leaves every slot as it always has.
constexpr int agentSlots = 1000;

struct MidiOutput;

/// One simulated agent; also the layout of the orbit bodies.
struct Agent {
    long double prevX = 0, prevY = 0;
    long double x = 0, y = 0, z = 0;
    long double dx = 0, dy = 0, dz = 0;
    Point triangle[3];
    Point stereoTriangle[3];
    Point square[4];
    Colour colour = 0xFFFFFF;
    bool hidden = false;
    float glyphScale = 0;
    int tag = 0;
    int target = 0;
    int nearestNeighbour = 0;
    int followedAgent = 0;
    double followDistance = 0;
    double previousFollowDistance = 0;
    int age = 0;
    int sex = 0;
    int hunger = 0;
    int wealth = 0;
    int alive = 0;
};

/// An obstacle rectangle as the window shows it; kept current by the window.
struct Obstacle {
    int left = 0, top = 0, width = 0, height = 0;
    bool visible = false;
};

/// The whole simulation: the program has one, each test builds its own.
/// Engine and renderer read and write these fields directly.
struct World {
    /// Live agents 0..population-1, then the slot past them that rules 10 and 13 read,
    /// then whatever earlier populations left; see fitAgentTable.
    HugePageVector<Agent> agents = HugePageVector<Agent>(agentSlots);
    Agent sun, twinSunLeft, twinSunRight;
    Agent solarBodies[3];

    Bitmap frameBitmap;

    // Field geometry.
    int fieldWidth = 900;
    int fieldHeight = 900;
    long double fieldCentreX = 450;
    long double fieldCentreY = 450;

    // World settings; each has one writer, its control's handler.
    int population = 300;
    int previousPopulation = 100;
    int ruleIndex = 2;
    int sightRadius = 200;
    int independence = 300;
    long double gravitation = 0;
    int variance = 0;
    int spaceMode = 1;
    bool obstaclesEnabled = false;
    bool agentZeroFollowsCursor = false;
    int stepDelayMs = 0;
    int renderInterval = 1;
    bool trailsEnabled = false;
    int glyphShape = 0;
    int glyphSize = 10;
    int colourMode = 1;
    bool stereoMode = false;
    int colourRange = 500;
    int spectrumBand = 0;
    int outlineMode = 0;
    bool trackingEnabled = false;
    int trackedAgent = 0;
    int stereoDepth = 40;
    Colour stereoRightColour = 0xD3D300;
    Colour selectedColour = 0xFFFFFF;
    int launchVelocitySetting = 1500;
    long double launchSpeed = 1.5L;
    bool musicEnabled = false;
    bool singlePlayer = false;
    int keyboardIndex = 1;
    int playerAgent1 = 0;
    int playerAgent2 = 15;
    int player1Program = 10;
    int player2Program = 4;
    int midiDeviceId = 0;
    /// Item index of the " Pen Width " group; the frame's pen is one wider.
    int penWidthItem = 0;
    /// Position of the measure-radius slider; 0 draws no measure lines.
    int measureRadius = 0;
    /// Shape1..Shape3 as the window shows them.
    Obstacle obstacles[3];
    /// Every agent keeps depth 0 and moves in the plane, so that the sight cube's
    /// depth test always passes; set by a headless run before its first reset.
    bool flat = false;
    /// The flock that steps: the 22 rules, or the textbook model with the settings below.
    FlockModel model = FlockModel::flockwork;
    /// The textbook model's one speed, pixels per step.
    double agentSpeed = 0.5;
    NoiseKind noise = NoiseKind::angular;
    /// Threads the textbook model's step may use; its result is the same for any number.
    int threads = 1;
    /// The seed the generator started from, which also keys the textbook model's
    /// counter-based random numbers.
    unsigned seed = 1;
    VicsekFlock vicsek;

    // Run state.
    bool halted = true;
    /// Asked every few agents during a step; when it answers true the step is left where
    /// it stands, some agents moved and some not, and stepCutShort is set. Empty for steps
    /// that always go to their end, as the window's do.
    std::function<bool()> cutStepShort;
    bool stepCutShort = false;
    /// Set when the window closes: no step may run or draw afterwards.
    bool closing = false;
    int iteration = 0;
    int colourClock = 0;
    int evolvedAgents = 0;
    int currentAgent = 0;
    int maxNeighbourCount = 0;
    int cursorX = 450, cursorY = 450;
    bool cursorPinned = false;
    int obstacleClicks = 0;
    bool panelDragging = false;
    int dragOriginX = 0, dragOriginY = 0;
    int directionSetCount = 0, velocitySetCount = 0;
    int pickedAgent = 0;
    Colour brushColour = 0xFFFFFF;
    Colour previousBrushColour = 0xFFFFFF;
    Colour backgroundColour = 0x000000;

    // Per-step working state, shared between the rules and the steering blend.
    double steerX = 0, steerY = 0;
    int neighbourCount = 0;
    int nearestAgent = 0;
    double nearestDistance = 0;
    NeighbourIndex neighbourIndex;
    /// The neighbour queries scan every agent, as if there were no index: the
    /// baseline the index is checked and timed against.
    bool referenceScans = false;

    // Music state.
    /// The output opened at construction; the window owns it.
    MidiOutput* midiOut = nullptr;
    std::uint8_t midiMessage[4] = {0, 0, 0, 0};
    int player1Note = 0, player2Note = 0;
    int player1LastNote = 0, player2LastNote = 0;

    /// The only source of randomness; seeded from the clock in the program, fixed in tests.
    std::minstd_rand rng{1};
};

/// Grows the agent table to hold the live agents and the slot past them. It never
/// shrinks: slots above the population keep what they last held, as a smaller
/// population leaves them. Moves the agents when it grows, so no reference into
/// the table may be held across it.
void fitAgentTable(World& w);

/// An integer in 0..n-1; 0 when n is 0.
int random(World& w, int n);

/// Adds to a counter as a 32-bit register does: past the top of the int range it
/// wraps round to the bottom. A file may hand over any count, even the largest,
/// and the next step must still be defined.
inline void countUp(int& counter, int by = 1)
{
    counter = int(unsigned(counter) + unsigned(by));
}

/// Decimal text of n.
std::string numberText(int n);

/// Truncates toward zero; defined for every input (NaN gives 0, values beyond
/// the int range give its nearest end), since agents may fly arbitrarily far.
int truncToInt(long double v);

/// Planar speed.
long double speedOf(const Agent& a);

/// atan2(dy, dx) in -pi..pi; 0 for an agent at rest.
long double headingOf(const Agent& a);

/// Keeps the heading (0 at rest) and makes the planar speed s.
void setSpeed(Agent& a, long double s);

/// Keeps the planar speed and makes the heading angle.
void setHeading(Agent& a, long double angle);
