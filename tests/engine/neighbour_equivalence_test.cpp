#include "engine/neighbour_index.h"
#include "engine/neighbourhood.h"
#include "render/screen.h"
#include "engine/step.h"
#include "scenes/scenes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// The indexed neighbour queries against the plain scans: two copies of one random
// world, one stepped with each, must stay equal to the last bit. The worlds are
// built to hit what an index gets wrong: stacked agents, distances on whole pixels
// (the nearest-neighbour search truncates its running best), agents beyond the
// field, beyond the range of a double, NaN and infinite, crowds where the nearest
// agent is more than 10000 pixels away, sight radii from 1 to 800, stereo on and off.
// The index has two ways, slab bitsets for a small flock and a grid of cells for a big
// one; every test reaches both, whatever the flock's size.
//
// FLOCKWORK_EQUIVALENCE_WORLDS sets how many worlds (a few hundred by default).

namespace {

/// The index's two ways: the slab bitsets up to this many agents, the grid beyond.
constexpr int byGrid = 0, byBitsets = 1 << 30;

constexpr int queryRules[] = {1, 2, 5, 8, 9, 12, 14};

struct Maker {
    std::mt19937_64 g;
    explicit Maker(unsigned long long seed) : g(seed) {}

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(g) < p; }
    // Whole pixels and binary fractions of them, so that distances land exactly on
    // whole numbers now and then.
    long double coordinate(int lo, int hi) { return pick(lo, hi) + pick(0, 7) / 8.0L; }
    long double velocity()
    {
        if (chance(0.05))
            return 0;
        if (chance(0.01))
            return chance(0.5) ? 1e300L : -std::numeric_limits<long double>::infinity();
        return (pick(0, 4000) - 2000) / 1000.0L;
    }
    int rule() { return queryRules[pick(0, int(std::size(queryRules)) - 1)]; }
    int radius()
    {
        switch (pick(0, 3)) {
        case 0: return pick(1, 8);
        case 1: return pick(9, 120);
        case 2: return pick(121, 400);
        default: return pick(401, 800);
        }
    }

    void placeAgent(World& w, int i, bool sparse)
    {
        const long double nan = std::numeric_limits<long double>::quiet_NaN();
        const long double inf = std::numeric_limits<long double>::infinity();
        const int W = w.fieldWidth, H = w.fieldHeight;
        Agent& a = place(w, i, 0, 0, velocity(), velocity());
        a.dz = velocity();
        a.colour = Colour(pick(0, 0xFFFFFF));
        a.target = pick(0, 2);
        const Agent& other = w.agents[pick(0, std::max(0, i - 1))];
        const int kind = pick(0, 19);
        if (sparse) {
            a.x = coordinate(-60000, 60000);
            a.y = coordinate(-60000, 60000);
            a.z = coordinate(0, H);
        } else if (kind < 10 || i == 0) {
            a.x = coordinate(-10, W + 10);
            a.y = coordinate(-10, H + 10);
            a.z = coordinate(-10, H + 10);
        } else if (kind < 12) { // on top of an earlier one
            a.x = other.x;
            a.y = other.y;
            a.z = other.z;
        } else if (kind < 15) { // a whole number of pixels off an earlier one, or a hair either side
            const int d = pick(0, 2) == 0 ? pick(1, 3) : pick(1, 900);
            const long double hair = pick(-1, 1) * std::numeric_limits<long double>::epsilon() * 64;
            a.x = other.x + (pick(0, 1) ? d : 0) + hair;
            a.y = other.y + (pick(0, 1) ? -d : 0);
            a.z = other.z + (pick(0, 1) ? d : 0) - hair;
        } else if (kind < 16) { // far off the field
            a.x = coordinate(-9000000, 9000000);
            a.y = coordinate(-2000000, 2000000);
            a.z = coordinate(-100000, 100000);
        } else if (kind < 17) { // beyond the range of a double, sometimes two together
            a.x = (pick(0, 1) ? 1e310L : -1e4000L) + (pick(0, 1) ? 0 : 1e293L);
            a.y = pick(0, 1) ? 1e310L : coordinate(0, H);
            a.z = coordinate(0, H);
        } else if (kind < 18) {
            a.x = coordinate(0, W);
            a.y = coordinate(0, H);
            a.z = coordinate(0, H);
            (pick(0, 2) == 0 ? a.x : pick(0, 1) ? a.y : a.z) = nan;
        } else if (kind < 19) {
            a.x = pick(0, 1) ? inf : coordinate(0, W);
            a.y = pick(0, 1) ? -inf : coordinate(0, H);
            a.z = pick(0, 1) ? inf : coordinate(0, H);
        } else { // a tight cluster near the first agent
            a.x = w.agents[0].x + pick(-3, 3);
            a.y = w.agents[0].y + pick(-3, 3);
            a.z = w.agents[0].z + pick(-3, 3);
        }
        a.prevX = a.x;
        a.prevY = a.y;
    }

    std::unique_ptr<World> world()
    {
        auto w = makeWorld(pick(200, 1920), pick(200, 1080), unsigned(pick(1, 1 << 30)));
        const bool sparse = chance(0.08);
        const int size = pick(0, 19);
        const int population = size < 6 ? pick(3, 12) : size < 17 ? pick(13, 250) : pick(251, 700);
        for (int i = 0; i < population; ++i)
            placeAgent(*w, i, sparse);
        w->ruleIndex = rule();
        w->sightRadius = radius();
        w->stereoMode = chance(0.5);
        w->spaceMode = pick(0, 5);
        w->independence = pick(1, 500);
        w->variance = pick(0, 200);
        w->glyphShape = pick(0, 3);
        w->glyphSize = pick(1, 20);
        w->colourMode = pick(0, 13);
        w->trailsEnabled = chance(0.2);
        w->obstaclesEnabled = chance(0.3);
        w->obstacles[0] = {pick(0, 500), pick(0, 500), pick(10, 400), pick(10, 400), true};
        w->nearestAgent = pick(0, population - 1);
        return w;
    }

    /// What a hand on the panel might change between two steps.
    void betweenSteps(World& a, World& b)
    {
        const int rule = chance(0.3) ? this->rule() : a.ruleIndex;
        const int radius = chance(0.3) ? this->radius() : a.sightRadius;
        const bool stereo = chance(0.15) ? !a.stereoMode : a.stereoMode;
        const int population = chance(0.15) ? pick(3, std::max(3, a.population)) : a.population;
        for (World* w : {&a, &b}) {
            w->ruleIndex = rule;
            w->sightRadius = radius;
            w->stereoMode = stereo;
            w->population = population;
        }
        // A gesture, a launch or a file may put agents anywhere between steps, by
        // a whole pixel or by less than a double can tell.
        const int moved = chance(0.4) ? pick(1, 5) : 0;
        for (int k = 0; k < moved; ++k) {
            const int j = pick(0, a.population - 1);
            const int shift = pick(0, 2);
            const long double tiny = std::numeric_limits<long double>::epsilon() * pick(1, 4);
            for (World* w : {&a, &b}) {
                Agent& agent = w->agents[j];
                if (shift == 0)
                    agent.x = agent.y = 20;
                else if (shift == 1)
                    agent.x += 1;
                else
                    agent.z *= 1 + tiny;
            }
        }
    }
};

bool same(long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; }
bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool same(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

/// The first difference between the two worlds, or nothing.
std::string difference(const World& fast, const World& plain)
{
    std::ostringstream out;
    const int compared = int(std::min(fast.agents.size(), plain.agents.size()));
    for (int i = 0; i < compared && out.tellp() == 0; ++i) {
        const Agent& a = fast.agents[i];
        const Agent& b = plain.agents[i];
        const bool equal =
            same(a.prevX, b.prevX) && same(a.prevY, b.prevY) && same(a.x, b.x) && same(a.y, b.y) &&
            same(a.z, b.z) && same(a.dx, b.dx) && same(a.dy, b.dy) && same(a.dz, b.dz) &&
            std::equal(a.triangle, a.triangle + 3, b.triangle) &&
            std::equal(a.stereoTriangle, a.stereoTriangle + 3, b.stereoTriangle) &&
            std::equal(a.square, a.square + 4, b.square) && a.colour == b.colour && a.hidden == b.hidden &&
            same(a.glyphScale, b.glyphScale) && a.tag == b.tag && a.target == b.target &&
            a.nearestNeighbour == b.nearestNeighbour && a.followedAgent == b.followedAgent &&
            same(a.followDistance, b.followDistance) && same(a.previousFollowDistance, b.previousFollowDistance) &&
            a.age == b.age && a.sex == b.sex && a.hunger == b.hunger && a.wealth == b.wealth && a.alive == b.alive;
        if (!equal)
            out << "agent " << i << ": (" << double(a.x) << ", " << double(a.y) << ") moving (" << double(a.dx)
                << ", " << double(a.dy) << ") colour " << a.colour << " against (" << double(b.x) << ", "
                << double(b.y) << ") moving (" << double(b.dx) << ", " << double(b.dy) << ") colour " << b.colour;
    }
    if (out.tellp() == 0 &&
        !(fast.nearestAgent == plain.nearestAgent && same(fast.nearestDistance, plain.nearestDistance) &&
          fast.neighbourCount == plain.neighbourCount && same(fast.steerX, plain.steerX) &&
          same(fast.steerY, plain.steerY) && fast.maxNeighbourCount == plain.maxNeighbourCount &&
          fast.evolvedAgents == plain.evolvedAgents && fast.rng == plain.rng))
        out << "working state: nearest " << fast.nearestAgent << " at " << fast.nearestDistance << " against "
            << plain.nearestAgent << " at " << plain.nearestDistance << ", neighbours " << fast.neighbourCount
            << " against " << plain.neighbourCount;
    return out.str();
}

// Hand-placed worlds with what the random ones hit only now and then, every agent
// queried with the index and with the scans.
TEST(NeighbourIndex, AnswersAsTheScansOnPlacedWorlds)
{
    const long double nan = std::numeric_limits<long double>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<std::array<long double, 3>> places;
    };
    const Case cases[] = {
        {"running best in whole pixels", {{100, 100, 0}, {105.7L, 100, 0}, {100, 105.3L, 0}, {100, 94.9L, 0}}},
        {"nearest beyond the first box", {{500, 500, 0}, {630, 500, 0}, {500, 371, 0}, {1400, 900, 0}}},
        {"a nearer one just past a box's edge", {{500, 500, 0}, {560, 560, 0}, {500, 577, 0}}},
        {"nobody within 10000", {{0, 0, 0}, {20000, 0, 0}, {0, -40000, 0}, {15000, 15000, 0}}},
        {"stacked", {{300, 300, 300}, {300, 300, 300}, {300, 300, 300}, {301, 300, 299}}},
        {"on whole-pixel cube faces", {{400, 400, 400}, {420, 400, 400}, {400, 380, 400}, {419.999L, 400, 420}}},
        // The grid's first tests read floats, which lie 1/256 apart sixty thousand
        // pixels out: each of the first two pairs is a hair out of sight or in, with its
        // floats on the other side of the radius. The last pair lies past where the
        // grid keeps floats, which would err there by more than its margin.
        {"far out, where floats are coarse",
         {{60000.0005L, 400, 0}, {60020.0015L, 400, 0}, {60000.003L, 300, 0}, {60020.0025L, 300, 0},
          {600000.02L, 500, 0}, {600020.03L, 500, 0}}},
        {"beyond double range", {{1e310L, 1e310L, 0}, {1e310L, 1e310L, 5}, {1e310L + 1e297L, 1e310L, 0}, {10, 10, 0}}},
        {"not finite", {{nan, 10, 10}, {10, 10, nan}, {12, 10, 10}, {10, 11, 10}}},
    };
    for (const Case& c : cases) {
        for (const auto& [stereo, limit] : {std::pair{false, byGrid}, {false, byBitsets}, {true, byGrid}, {true, byBitsets}}) {
            auto w = makeWorld(900, 700);
            w->neighbourIndex.bitsetLimit = limit;
            w->stereoMode = stereo;
            w->sightRadius = 20;
            for (int i = 0; i < int(c.places.size()); ++i)
                place(*w, i, c.places[i][0], c.places[i][1], 0.5L * i, -0.25L * i).z = c.places[i][2];
            for (int i = 0; i < w->population; ++i) {
                const int previous = (i + 1) % w->population;
                w->nearestAgent = previous;
                beginIndexedQueries(*w);
                const int indexed = findNearest(*w, i);
                const double indexedDistance = w->nearestDistance;
                sumNeighbours(*w, i);
                const int indexedCount = w->neighbourCount;
                const double indexedX = w->steerX, indexedY = w->steerY;
                endIndexedQueries(*w);
                w->nearestAgent = previous;
                const int scanned = reference::findNearest(*w, i);
                const double scannedDistance = w->nearestDistance;
                reference::sumNeighbours(*w, i);
                SCOPED_TRACE(std::string(c.what) + (stereo ? ", stereo" : "") + (limit == byGrid ? ", grid" : ", bitsets") +
                             ", agent " + std::to_string(i));
                EXPECT_EQ(indexed, scanned);
                EXPECT_TRUE(same(indexedDistance, scannedDistance)) << indexedDistance << " " << scannedDistance;
                EXPECT_EQ(indexedCount, w->neighbourCount);
                EXPECT_TRUE(same(indexedX, w->steerX) && same(indexedY, w->steerY));
            }
        }
    }
}

int worldCount()
{
    const char* n = std::getenv("FLOCKWORK_EQUIVALENCE_WORLDS");
    return n ? std::max(1, std::atoi(n)) : 200;
}

TEST(NeighbourIndex, StepsExactlyAsThePlainScansInRandomWorlds)
{
    constexpr int steps = 4;
    NullScreen screen;
    const int worlds = worldCount();
    for (int n = 0; n < worlds; ++n) {
        const unsigned long long seed = 0x5eed0000ull + n;
        auto fast = Maker(seed).world();
        auto plain = Maker(seed).world();
        plain->referenceScans = true;
        fast->neighbourIndex.bitsetLimit = n % 2 ? byGrid : byBitsets;
        Maker between(~seed);
        for (int k = 0; k < steps; ++k) {
            const int rule = fast->ruleIndex, radius = fast->sightRadius;
            step(*fast, screen);
            step(*plain, screen);
            const std::string diff = difference(*fast, *plain);
            ASSERT_EQ(diff, "") << "world " << n << " (seed " << seed << (n % 2 ? ", grid" : ", bitsets") << "), step "
                                << k + 1 << ", rule " << rule
                                << ", radius " << radius << ", stereo " << fast->stereoMode << ", population "
                                << fast->population;
            between.betweenSteps(*fast, *plain);
        }
    }
}

// A flock past the panel's size, packed so that an agent sees hundreds of others (their
// sum put back in index order through a bitset or a sort), a thousand of them crossing
// from a crowd into empty cells at once (which outgrow their room and rebuild the index
// mid-step), and some strays far out.
TEST(NeighbourIndex, StepsABigPackedFlockExactlyAsThePlainScans)
{
    NullScreen screen;
    for (const auto& [rule, limit] : {std::pair{2, byGrid}, {2, byBitsets}, {8, byGrid}, {8, byBitsets}, {14, byGrid}}) {
        std::unique_ptr<World> worlds[2];
        for (auto& w : worlds) {
            w = makeWorld(1920, 1080, 11);
            w->ruleIndex = rule;
            w->sightRadius = 120;
            w->variance = 50;
            w->independence = 2000;
            Maker m(77);
            for (int i = 0; i < 3000; ++i) {
                const bool crossing = i % 3 == 0, stray = i % 97 == 0;
                const long double x = stray ? m.coordinate(-30000, 30000) : crossing ? 9 * 120.0012L - 0.5L
                                                                                     : m.coordinate(300, 700);
                Agent& a = place(*w, i, x, m.coordinate(400, 600), crossing ? 1 : m.velocity(), m.velocity());
                a.z = m.coordinate(0, 150);
            }
        }
        worlds[0]->neighbourIndex.bitsetLimit = limit;
        worlds[1]->referenceScans = true;
        for (int k = 0; k < 3; ++k) {
            step(*worlds[0], screen);
            step(*worlds[1], screen);
            ASSERT_EQ(difference(*worlds[0], *worlds[1]), "")
                << "rule " << rule << (limit == byGrid ? ", grid" : ", bitsets") << ", step " << k + 1;
        }
    }
}

} // namespace
