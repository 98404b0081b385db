#include "metrics/flock_metrics.h"
#include "metrics/torus_measures.h"
#include "engine/reset.h"
#include "scenes/scenes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <limits>
#include <numbers>
#include <numeric>
#include <random>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Has to be tested with isnan, as NaN compares unequal even to itself.
constexpr double none = std::numeric_limits<double>::quiet_NaN();
constexpr long double inf = std::numeric_limits<long double>::infinity();
constexpr long double nan = std::numeric_limits<long double>::quiet_NaN();
constexpr double pi = std::numbers::pi;

/// What a flock should measure; `none` where the measure must be empty.
struct Expected {
    double polarisation, milling, meanSpeed, nearestDistance, spread;
    int groups;
};

// The builder runs inside the test body on a fresh world, so a case holds no agents itself and the
// rows cannot disturb one another.
struct Flock {
    std::string name;
    std::function<void(World&)> build;
    Expected expected;
};

// Fills agents 0 to count - 1 at equal angles. Agent 0 stands at (cx + radius, cy) and moves along
// +y. Neighbours are a chord of 2 * radius * sin(pi / count) apart, and the velocities sum to
// zero.
void ring(World& w, int count, double cx, double cy, double radius, double speed)
{
    for (int i = 0; i < count; ++i) {
        const double a = 2 * pi * i / count;
        // Tangent to the circle: round it, all the same way.
        place(w, i, cx + radius * std::cos(a), cy + radius * std::sin(a), -speed * std::sin(a), speed * std::cos(a));
    }
}

// A NaN in `want` demands an empty optional; any other value demands a finite one within 1e-9.
void expectMeasure(const std::optional<double>& got, double want, const char* what)
{
    if (std::isnan(want)) {
        EXPECT_FALSE(got.has_value()) << what << " should be empty, is " << got.value_or(0);
        return;
    }
    // A failed ASSERT returns from this helper only, which keeps the dereferences below from
    // touching an empty optional while the caller goes on to the next measure.
    ASSERT_TRUE(got.has_value()) << what << " is empty";
    EXPECT_TRUE(std::isfinite(*got)) << what;
    EXPECT_NEAR(*got, want, 1e-9) << what;
}

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// bytes of the struct.
std::ostream& operator<<(std::ostream& out, const Flock& f) { return out << f.name; }

class KnownFlocks : public ::testing::TestWithParam<Flock> {};

TEST_P(KnownFlocks, MeasureAsWorkedOutByHand)
{
    auto w = makeWorld(900, 900);
    // The group counts in the table rest on this radius: 99 apart links two agents, 100 does not.
    w->sightRadius = 100;
    GetParam().build(*w);
    const FlockMetrics m = measureFlock(*w);
    const Expected& e = GetParam().expected;
    expectMeasure(m.polarisation, e.polarisation, "polarisation");
    expectMeasure(m.milling, e.milling, "milling");
    expectMeasure(m.meanSpeed, e.meanSpeed, "mean speed");
    expectMeasure(m.nearestDistance, e.nearestDistance, "nearest distance");
    expectMeasure(m.spread, e.spread, "spread");
    EXPECT_EQ(m.groups, e.groups);
}

// Gives the expected spread from signed distances to the centre along one axis. For {-85, -75, 75,
// 85} the squares sum to 25700, a quarter is 6425 and the root about 80.2. The list must not be
// empty, or the division is 0 / 0.
double rootMeanSquare(std::vector<double> deviations)
{
    double sum = 0;
    for (double d : deviations)
        sum += d * d;
    return std::sqrt(sum / deviations.size());
}

INSTANTIATE_TEST_SUITE_P(
    Measures, KnownFlocks,
    ::testing::Values(
        Flock{"AllHeadingsEqual",
              [](World& w) {
                  // In a line along their common heading: no turning about the centre.
                  place(w, 0, 100, 100, 3, 4);
                  place(w, 1, 130, 140, 6, 8);
                  place(w, 2, 160, 180, 0.6L, 0.8L);
              },
              {1, 0, 16.0 / 3, 50, std::sqrt(5000.0 / 3), 1}},
        Flock{"PairsHeadToHead",
              [](World& w) {
                  place(w, 0, 100, 200, 2, 0);
                  place(w, 1, 110, 200, -2, 0);
                  place(w, 2, 300, 200, 1, 0);
                  place(w, 3, 306, 200, -1, 0);
              },
              {0, 0, 1.5, 8, rootMeanSquare({-104, -94, 96, 102}), 2}},
        Flock{"MillRoundTheCentre", [](World& w) { ring(w, 12, 450, 450, 80, 2); },
              // Neighbours on the ring are a chord of 30 degrees apart: within the sight radius.
              {0, 1, 2, 2 * 80 * std::sin(pi / 12), 80, 1}},
        Flock{"AtRestHaveNoHeading",
              [](World& w) {
                  place(w, 0, 100, 100, 0, 3);
                  place(w, 1, 100, 130);
                  place(w, 2, 100, 160);
              },
              {1, 0, 1, 30, std::sqrt(600.0), 1}},
        Flock{"AllAtRest",
              [](World& w) {
                  place(w, 0, 100, 100);
                  place(w, 1, 140, 130);
              },
              {none, none, 0, 50, 25, 1}},
        Flock{"Stacked",
              [](World& w) {
                  for (int i = 0; i < 3; ++i)
                      place(w, i, 200, 200, 1, 0);
              },
              // All at the centre: no direction from it, so no milling.
              {1, none, 1, 0, 0, 1}},
        Flock{"SingleAgent", [](World& w) { place(w, 0, 200, 300, 0, -2); }, {1, none, 2, none, 0, 1}},
        Flock{"NotFiniteLeftOut",
              [](World& w) {
                  place(w, 0, 100, 100, 1, 0);
                  place(w, 1, 100, 120, -1, 0);
                  place(w, 2, nan, 100, 1, 0); // its heading counts, its place does not
                  place(w, 3, 200, inf, 1, 0);
                  place(w, 4, 100, 140, nan, 1); // its place counts, its heading does not
                  place(w, 5, 100, 160, inf, 0);
                  place(w, 6, -inf, nan, nan, -inf);
              },
              // Agents 0 and 1 turn opposite ways about the centre (100, 130).
              {0.5, 0, 1, 20, std::sqrt(500.0), 1}},
        Flock{"FarOutsideLeftOutOfThePlaces",
              [](World& w) {
                  place(w, 0, 100, 100, 1, 0);
                  place(w, 1, 100, 110, 1, 0);
                  place(w, 2, 1e30L, 100, 3, 0);
                  place(w, 3, 100, -1000, 3, 0); // more than the field's height above it
                  place(w, 4, 100, -790);        // outside, but within one field size: placed
              },
              // Both moving placed agents pass the centre (100, -193.3) on the same side.
              {1, 1, 1.6, 910.0 / 3, rootMeanSquare({100 + 580.0 / 3, 110 + 580.0 / 3, -790 + 580.0 / 3}), 2}},
        Flock{"ClustersFartherApartThanTheSightRadius",
              [](World& w) {
                  place(w, 0, 100, 100, 1, 0);
                  place(w, 1, 110, 100, 1, 0);
                  place(w, 2, 260, 100, 1, 0);
                  place(w, 3, 270, 100, 1, 0);
              },
              {1, 0, 1, 10, rootMeanSquare({-85, -75, 75, 85}), 2}},
        Flock{"ABridgeAgentJoinsThem",
              [](World& w) {
                  place(w, 0, 100, 100, 1, 0);
                  place(w, 1, 110, 100, 1, 0);
                  place(w, 2, 260, 100, 1, 0);
                  place(w, 3, 270, 100, 1, 0);
                  place(w, 4, 185, 100, 1, 0);
              },
              {1, 0, 1, 23, rootMeanSquare({-85, -75, 75, 85, 0}), 1}},
        Flock{"DiagonallyBeyondTheSightRadiusYetInTheSightCube",
              [](World& w) {
                  // 106 apart, but within the radius along x and along y: in the
                  // corner of the square the default model sees, so linked.
                  place(w, 0, 100, 100, 1, 0);
                  place(w, 1, 175, 175, 1, 0);
              },
              {1, 0, 1, 75 * std::sqrt(2.0), 37.5 * std::sqrt(2.0), 1}},
        Flock{"ExactlyTheSightRadiusApartIsNoLink",
              [](World& w) {
                  place(w, 0, 100, 100, 1, 0);
                  place(w, 1, 200, 100, 1, 0);
                  place(w, 2, 299, 100, 1, 0);
              },
              {1, 0, 1, 298.0 / 3, rootMeanSquare({100 - 599.0 / 3, 200 - 599.0 / 3, 299 - 599.0 / 3}), 2}}),
    [](const ::testing::TestParamInfo<Flock>& info) { return info.param.name; });

TEST(FlockMetrics, DepthCountsInTheDistancesOnlyInStereoModeAndInTheGroupsAlways)
{
    auto w = makeWorld(900, 900);
    w->sightRadius = 20;
    place(*w, 0, 100, 100, 1, 0).z = 0;
    place(*w, 1, 100, 100, 1, 0).z = 30;
    place(*w, 2, 600, 600, 1, 0).z = nan; // placed only where depth does not count

    FlockMetrics flat = measureFlock(*w);
    EXPECT_EQ(flat.groups, 3) << "30 apart in the hidden depth: out of sight, drawn or not; "
                                 "a depth that is not a number sees nobody";
    EXPECT_NEAR(flat.nearestDistance.value_or(-1), (0 + 0 + 500 * std::sqrt(2.0)) / 3, 1e-9);

    w->stereoMode = true;
    const FlockMetrics deep = measureFlock(*w);
    EXPECT_EQ(deep.groups, 2) << "30 apart in depth, beyond the sight radius";
    EXPECT_NEAR(deep.nearestDistance.value_or(-1), 30, 1e-9);
    EXPECT_NEAR(deep.spread.value_or(-1), 15, 1e-9);
    EXPECT_NEAR(deep.polarisation.value_or(-1), 1, 1e-12) << "headings stay planar";

    // 59 apart on every axis, 102 in space: in each other's sight cube, so linked, as
    // agents 0 and 1 now are.
    w->sightRadius = 100;
    place(*w, 3, 353, 353, 1, 0).z = 253;
    place(*w, 4, 412, 412, 1, 0).z = 312;
    EXPECT_EQ(measureFlock(*w).groups, 2);
    // 100 apart in depth alone: the cube's face is out of sight.
    w->agents[4].z = 353;
    EXPECT_EQ(measureFlock(*w).groups, 3);
}

/// The measures' structures against plain scans of every pair, on flocks with whole
/// pixel places, so that every distance compared with the sight radius is exact.
struct PairScan {
    double meanNearest = 0;
    int groups = 0;
};

/// Distances in the plane, or in space in the stereo mode; groups by the sight cube,
/// the hidden depth included whatever the mode.
PairScan scanPairs(const World& w)
{
    const int n = w.population;
    const auto squared = [&](int i, int j) {
        const Agent &a = w.agents[i], &b = w.agents[j];
        double sum = double((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
        if (w.stereoMode)
            sum += double((a.z - b.z) * (a.z - b.z));
        return sum;
    };
    const auto inSight = [&](int i, int j) {
        const Agent &a = w.agents[i], &b = w.agents[j];
        const long double r = w.sightRadius;
        return std::fabs(a.x - b.x) < r && std::fabs(a.y - b.y) < r && std::fabs(a.z - b.z) < r;
    };
    PairScan scan;
    for (int i = 0; i < n; ++i) {
        double best = std::numeric_limits<double>::infinity();
        for (int j = 0; j < n; ++j)
            if (j != i)
                best = std::min(best, squared(i, j));
        scan.meanNearest += std::sqrt(best) / n;
    }
    std::vector<int> group(n, -1);
    for (int i = 0; i < n; ++i) {
        if (group[i] >= 0)
            continue;
        std::vector<int> todo{i};
        group[i] = scan.groups;
        while (!todo.empty()) {
            const int k = todo.back();
            todo.pop_back();
            for (int j = 0; j < n; ++j) {
                if (group[j] < 0 && inSight(k, j)) {
                    group[j] = scan.groups;
                    todo.push_back(j);
                }
            }
        }
        ++scan.groups;
    }
    return scan;
}

TEST(FlockMetrics, NearestDistanceAndGroupsAgreeWithAScanOfEveryPair)
{
    // Spread over the field and its depth; in tight clumps with shared places (crowded
    // cells, distances of 0), in a shallow depth or on a flat field.
    for (const char* flock : {"spread", "clumps", "flat clumps"}) {
        const bool clustered = flock != std::string("spread"), flat = flock == std::string("flat clumps");
        auto w = makeWorld(1920, 1080, 11);
        w->population = 700;
        reset(*w);
        if (clustered) {
            for (int i = 0; i < w->population; ++i) {
                Agent& a = w->agents[i];
                a.x = 300 + 400 * (i % 4) + random(*w, 31) - 15;
                a.y = 200 + 500 * (i % 2) + random(*w, 31) - 15;
                a.z = flat ? 0 : 500 + random(*w, 9);
            }
        }
        for (const bool stereo : {false, true}) {
            for (const int radius : {1, 7, 60, 200, 800}) {
                w->stereoMode = stereo;
                w->sightRadius = radius;
                const FlockMetrics m = measureFlock(*w);
                const PairScan scan = scanPairs(*w);
                SCOPED_TRACE(testing::Message() << flock << ", stereo " << stereo << ", radius " << radius);
                EXPECT_EQ(m.groups, scan.groups);
                EXPECT_NEAR(m.nearestDistance.value_or(-1), scan.meanNearest, 1e-9 * scan.meanNearest);
            }
        }
    }
}

// Past some thousands of agents the nearest neighbours are found in a grid instead; each
// agent's nearest must be the same whatever finds it, crowded or spread, in the plane or
// in space.
TEST(FlockMetrics, NearestDistanceOfABigFlockAgreesWithAScanOfEveryPair)
{
    auto w = makeWorld(6000, 4000, 5);
    w->population = 21000;
    reset(*w);
    // The spread pass has to come first: clustering overwrites the places and nothing resets them
    // afterwards.
    for (const bool clustered : {false, true}) {
        // Moves every second agent, 10500 in all, onto a short diagonal: one random draw sets both
        // x and y. The others stay spread, so crowded and sparse areas occur in one flock.
        if (clustered)
            for (int i = 0; i < w->population; i += 2)
                w->agents[i].x = w->agents[i].y = 1000 + random(*w, 40);
        for (const bool stereo : {false, true}) {
            w->stereoMode = stereo;
            const int n = w->population;
            std::vector<double> x(n), y(n), z(n), best(n, std::numeric_limits<double>::infinity());
            for (int i = 0; i < n; ++i)
                x[i] = double(w->agents[i].x), y[i] = double(w->agents[i].y), z[i] = stereo ? double(w->agents[i].z) : 0;
            for (int i = 0; i < n; ++i)
                for (int j = i + 1; j < n; ++j) {
                    // Each pair is computed once and updates both ends, about 220 million pairs
                    // instead of 441 million. Outside stereo mode z is 0 throughout, so the same
                    // formula serves both modes.
                    const double d = (x[j] - x[i]) * (x[j] - x[i]) + (y[j] - y[i]) * (y[j] - y[i]) + (z[j] - z[i]) * (z[j] - z[i]);
                    best[i] = std::min(best[i], d);
                    best[j] = std::min(best[j], d);
                }
            double mean = 0;
            for (double b : best)
                mean += std::sqrt(b) / n;
            SCOPED_TRACE(testing::Message() << "clustered " << clustered << ", stereo " << stereo);
            EXPECT_NEAR(measureFlock(*w).nearestDistance.value_or(-1), mean, 1e-9 * mean);
        }
    }
}

} // namespace

namespace {

TEST(TorusMeasures, NeighboursAcrossTheEdgesAndNoCentre)
{
    auto w = makeWorld(100, 100);
    // Under this model the field wraps round, so measureFlock must measure across the edges.
    w->model = FlockModel::vicsek;
    w->sightRadius = 5;
    // 0 and 1 are 2 apart across the left edge, 2 and 3 are 3 apart across the bottom
    // one; 4 stands alone.
    place(*w, 0, 1, 50, 1, 0);
    place(*w, 1, 99, 50, 1, 0);
    place(*w, 2, 30, 98.5, 0, 1);
    place(*w, 3, 30, 1.5, 0, 1);
    // Agent 1 at x = 99 is 39 away. Agent 0 at x = 1 is 59 away directly and 41 across the edge,
    // so it is not the nearest.
    place(*w, 4, 60, 50, 1, 0);
    const FlockMetrics m = measureFlock(*w);
    EXPECT_EQ(m.groups, 3);
    ASSERT_TRUE(m.nearestDistance);
    // 4 is nearest to 1, 39 to the right of it.
    const double alone = 39;
    EXPECT_NEAR(*m.nearestDistance, (2 + 2 + 3 + 3 + alone) / 5, 1e-12);
    // A field that wraps has no centre, so the measures that need one stay empty.
    EXPECT_FALSE(m.spread);
    EXPECT_FALSE(m.milling);
}

/// Both measures against every pair by the nearest image, on fields of many cells
/// and of one or two a side.
TEST(TorusMeasures, AsEveryPairGives)
{
    // In the 20 by 20 case the radius of 15 exceeds half the field, so a cell search could meet
    // the same neighbour from both sides; it must still give the result of the scan.
    struct Case {
        double width, height, radius;
        int count;
    } cases[] = {{400, 300, 12, 600}, {30, 500, 12, 200}, {20, 20, 15, 40}, {1000, 1000, 3, 50}};
    std::mt19937 random(3);
    for (const Case& c : cases) {
        std::vector<double> x(c.count), y(c.count);
        for (int i = 0; i < c.count; ++i)
            x[i] = std::uniform_real_distribution<double>(0, c.width)(random),
            y[i] = std::uniform_real_distribution<double>(0, c.height)(random);
        std::vector<int> group(c.count);
        std::iota(group.begin(), group.end(), 0);
        // Groups are kept as a forest in which each agent points to another of its group and a
        // root points to itself.
        const auto root = [&](int i) {
            while (group[i] != i)
                i = group[i];
            return i;
        };
        double nearestSum = 0;
        for (int i = 0; i < c.count; ++i) {
            double best = INFINITY;
            for (int j = 0; j < c.count; ++j) {
                if (j == i)
                    continue;
                // std::remainder rounds the quotient to the nearest whole number, which leaves an
                // offset of at most half the field. On a width of 30, a difference of 28 becomes
                // -2.
                const double ex = std::remainder(x[j] - x[i], c.width), ey = std::remainder(y[j] - y[i], c.height);
                const double d = std::sqrt(ex * ex + ey * ey);
                best = std::min(best, d);
                // Joins the two trees root to root. If both are already in one tree, the root is
                // set to itself and nothing changes.
                if (d < c.radius)
                    group[root(i)] = root(j);
            }
            nearestSum += best;
        }
        // Each group has exactly one root, so counting roots counts groups.
        int groups = 0;
        for (int i = 0; i < c.count; ++i)
            groups += root(i) == i;
        const TorusMeasures m = measureOnTorus(x.data(), y.data(), c.count, c.width, c.height, c.radius);
        EXPECT_EQ(m.groups, groups) << c.width << "x" << c.height;
        ASSERT_TRUE(m.nearestDistance);
        EXPECT_NEAR(*m.nearestDistance, nearestSum / c.count, 1e-9) << c.width << "x" << c.height;
    }
}

} // namespace

namespace {

// Big enough that three threads share the flock; near the density where groups form
// and break up, so that many groups straddle the threads' shares of the cells, and
// with half the flock crowded into one clump, so that the shares split where the
// agents, not the cells, divide.
TEST(TorusMeasures, SameToTheBitWhateverTheThreads)
{
    auto w = makeWorld(1250, 1250, 4);
    w->model = FlockModel::vicsek;
    w->spaceMode = 1;
    w->sightRadius = 10;
    w->population = 20000;
    flatten(*w);
    reset(*w);
    for (const bool clumped : {false, true}) {
        if (clumped)
            for (int i = 0; i < w->population; i += 2)
                w->agents[i].x = 300 + random(*w, 200), w->agents[i].y = 900 + random(*w, 200);
        w->threads = 1;
        const FlockMetrics one = measureFlock(*w);
        w->threads = 3;
        const FlockMetrics three = measureFlock(*w);
        SCOPED_TRACE(testing::Message() << "clumped " << clumped);
        EXPECT_GT(one.groups, 100);
        EXPECT_EQ(three.groups, one.groups);
        ASSERT_TRUE(one.nearestDistance && three.nearestDistance && one.polarisation && three.polarisation);
        EXPECT_EQ(*three.nearestDistance, *one.nearestDistance);
        EXPECT_EQ(*three.polarisation, *one.polarisation);
        EXPECT_EQ(three.meanSpeed, one.meanSpeed);
    }
}

} // namespace
