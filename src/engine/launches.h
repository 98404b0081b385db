#pragma once

#include <functional>

struct World;
struct Screen;

// Launches re-place every live agent at a site with a velocity; the frame is
// redrawn first, so the display shows the new places from the next drawing on.

/// A ring of radius 10 round Mars, moving outwards at 4 x `launchSpeed`.
void launchAsteroidsFromMars(World& w, Screen& screen);
/// A ring of radius 20 round Jupiter, moving outwards at 4 x `launchSpeed`.
void launchAsteroidsFromJupiter(World& w, Screen& screen);
/// A vertical line from 50 pixels below the centre, moving left at `launchSpeed`.
void launchAsteroidsFromRadius(World& w, Screen& screen);

enum class LaunchSite { Mars, Jupiter, Radius };

void launchAsteroids(World& w, Screen& screen, LaunchSite site);

/// What one orbit show stages, from its random draws.
struct OrbitShow {
    /// Item of the colour control: a speed, time, direction or tag mode.
    int colourItem = 1;
    /// The seek scenario came first: it launches (unless it fell through) and sets
    /// the independence and rule 6 before any orbital scenario.
    bool seekFirst = false;
    /// The seek scenario launched itself rather than handing over to an orbit.
    bool seekLaunches = false;
    int independence = 0;
    LaunchSite site = LaunchSite::Mars;
    /// Launch velocity setting, thousandths of a pixel per step.
    int velocity = 0;
    /// The rule selected last: 6, or the orbital rule 18, 19 or 20.
    int rule = 6;
};

/// Draws a show: scenario, colour and site, and in the seek scenario a fall-through
/// scenario and an independence. `random(n)` gives 0..n-1.
OrbitShow planOrbitShow(const std::function<int(int)>& random);
