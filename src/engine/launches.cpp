/*
 * Stages asteroid launches and draws the random plan of an orbit show. The three named launches
 * share one routine that spreads the live agents evenly over a ring or a line by index. The plan
 * only returns settings and touches no world, so its result depends solely on the numbers `random`
 * supplies.
 */
#include "engine/launches.h"

#include "world/world.h"
#include "render/frame.h"

#include <cmath>
#include <numbers>

void launchAsteroids(World& w, Screen& screen, LaunchSite site)
{
    redrawAll(w, screen);
    w.colourClock = w.iteration / w.population;
    countUp(w.colourClock, 400);
    const Agent& planet = w.solarBodies[site == LaunchSite::Jupiter ? 2 : 1];
    const long double ring = site == LaunchSite::Jupiter ? 20 : 10;
    for (int i = 0; i < w.population; ++i) {
        Agent& a = w.agents[i];
        // The cast avoids integer division, which would give 0 for every agent. Shares stay below
        // 1, so four agents on a ring stand at 0, 90, 180 and 270 degrees without doubling the
        // first.
        const long double share = (long double)i / w.population;
        if (site == LaunchSite::Radius) {
            a.x = w.fieldCentreX;
            a.y = w.fieldCentreY + 50 + share * w.fieldCentreY;
            a.dx = -w.launchSpeed;
            a.dy = 0;
        } else {
            const double angle = double(share * 360 * std::numbers::pi / 180);
            a.x = planet.x + ring * std::cos(angle);
            a.y = planet.y + ring * std::sin(angle);
            a.dx = std::cos(angle) * 4 * w.launchSpeed;
            a.dy = std::sin(angle) * 4 * w.launchSpeed;
        }
        // Old and new place are made equal, so the launch itself does not count as a move.
        a.prevX = a.x;
        a.prevY = a.y;
    }
}

void launchAsteroidsFromMars(World& w, Screen& screen) { launchAsteroids(w, screen, LaunchSite::Mars); }
void launchAsteroidsFromJupiter(World& w, Screen& screen) { launchAsteroids(w, screen, LaunchSite::Jupiter); }
void launchAsteroidsFromRadius(World& w, Screen& screen) { launchAsteroids(w, screen, LaunchSite::Radius); }

OrbitShow planOrbitShow(const std::function<int(int)>& random)
{
    // Speed, time, direction and tag, each in colours and in grays.
    static const int colourItems[8] = {1, 2, 3, 4, 7, 8, 12, 13};
    // Launch velocities of the orbital scenarios 1 to 3, by site.
    static const int velocities[3][3] = {{400, 900, 1400}, {500, 1400, 400}, {1600, 1600, 1600}};
    static const LaunchSite sites[3] = {LaunchSite::Mars, LaunchSite::Jupiter, LaunchSite::Radius};

    OrbitShow show;
    // The order of the draws is part of the result: reordering them changes the show a given
    // random sequence produces.
    int scenario = random(4);
    show.colourItem = colourItems[random(8)];
    const int site = random(3);
    show.site = sites[site];
    if (scenario == 0) {
        show.seekFirst = true;
        if (site < 2) {
            show.seekLaunches = true;
            show.velocity = 1500;
        } else {
            // No seek launch from the radius: an orbital scenario takes over after the seek settings.
            scenario = 1 + random(3);
        }
        // Gives 500, 600, 700 or 800.
        show.independence = 100 * random(4) + 500;
        show.rule = 6;
    }
    // Not an else: after a fall-through this overrides rule 6. Scenario 2 at the radius ends with
    // velocity 1600 and rule 19.
    if (scenario > 0) {
        show.velocity = velocities[scenario - 1][site];
        show.rule = 17 + scenario;
    }
    return show;
}
