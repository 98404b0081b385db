#include "engine/neighbourhood.h"

#include "world/world.h"
#include "engine/neighbour_index.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace {

double distanceBetween(const World& w, const Agent& a, const Agent& b)
{
    const long double ex = b.x - a.x, ey = b.y - a.y;
    long double d = std::sqrt(ex * ex + ey * ey);
    if (w.stereoMode) {
        const long double ez = b.z - a.z;
        d = std::sqrt(d * d + ez * ez);
    }
    return double(d);
}

bool inSightCube(const World& w, const Agent& self, const Agent& o)
{
    const long double r = w.sightRadius;
    return std::fabs(o.x - self.x) < r && std::fabs(o.y - self.y) < r && std::fabs(o.z - self.z) < r;
}

void addNeighbour(int& count, double& sx, double& sy, const Agent& o)
{
    ++count;
    sx += double(o.dx);
    sy += double(o.dy);
}

template <class Visit> void forEachBit(const std::uint64_t* bits, int words, Visit visit)
{
    for (int k = 0; k < words; ++k) {
        for (std::uint64_t b = bits[k]; b; b &= b - 1)
            visit(k * 64 + std::countr_zero(b));
    }
}

// Slab width for the nearest-neighbour boxes, and the half-width of the first box
// tried: in a full crowd on a full-HD field it holds the nearest agent nine times
// in ten.
constexpr double nearestSlabWidth = 16;
constexpr double nearestFirstBox = 3.9 * nearestSlabWidth;
constexpr int sumSlabsPerRadius = 6;

// Coordinates within 2^40 are within 2^-13 of their doubles, so a double difference
// errs by at most 2^-11 and a double distance below 2^20 by little more: a margin
// of 2^-6 leaves the exact tests only the pairs on a boundary.
constexpr double margin = 0x1p-6;
constexpr double unknown = -1;
constexpr double infinity = HUGE_VAL;

double squared(double v) { return v * v; }

} // namespace

namespace reference {

int findNearest(World& w, int i)
{
    const Agent& self = w.agents[i];
    int best = 10000;
    for (int j = 0; j < w.population; ++j) {
        if (j == i)
            continue;
        const double d = distanceBetween(w, self, w.agents[j]);
        if (d < best) {
            best = truncToInt(d);
            w.nearestAgent = j;
        }
    }
    w.nearestDistance = distanceBetween(w, self, w.agents[w.nearestAgent]);
    return w.nearestAgent;
}

void sumNeighbours(World& w, int i)
{
    const Agent& self = w.agents[i];
    int count = 0;
    double sx = 0, sy = 0;
    for (int j = 0; j < w.population; ++j) {
        if (j != i && inSightCube(w, self, w.agents[j]))
            addNeighbour(count, sx, sy, w.agents[j]);
    }
    w.neighbourCount = count;
    w.steerX = sx;
    w.steerY = sy;
}

} // namespace reference

int findNearest(World& w, int i)
{
    if (!prepareIndex(w, nearestSlabWidth, nearestFirstBox, w.stereoMode ? 3 : 2))
        return reference::findNearest(w, i);
    NeighbourIndex& ix = w.neighbourIndex;
    const Agent& self = w.agents[i];
    const bool stereo = w.stereoMode;
    // Rules 1 and 14 ask again for the same agent with nothing moved in between.
    // From a place that is not finite every distance is infinite or NaN: nobody is
    // nearer than 10000, and the previous answer stands.
    if (ix.lastAgent == i && ix.lastMoves == ix.moves) {
        if (ix.lastNearest >= 0)
            w.nearestAgent = ix.lastNearest;
    } else if (std::isfinite(self.x) && std::isfinite(self.y) && (!stereo || std::isfinite(self.z))) {
        // The scan keeps its running best truncated, so it ends on the lowest index
        // whose distance lies below floor(nearest distance) + 1, provided the nearest
        // distance is below 10000. The box grows until it is known to hold every
        // such agent, however far out the nearest one is; each box holds the last.
        // Double distances with a margin settle most comparisons; the exact distance
        // is taken where they cannot.
        const NeighbourIndex::Rounded& me = ix.rounded[i];
        std::uint64_t bits[indexWords], seen[indexWords] = {};
        // The box's agents in index order, and the squares of their double distances:
        // a square root only for the nearest.
        int box[agentSlots];
        double square[agentSlots], exact[agentSlots];
        const auto exactOf = [&](int j) {
            if (exact[j] == unknown)
                exact[j] = distanceBetween(w, self, w.agents[j]);
            return exact[j];
        };
        double nearestSquare = infinity;
        int found = -1;
        for (double halfWidth = nearestFirstBox;; halfWidth = std::min(2 * halfWidth, 10000.0)) {
            const bool everything = boxCandidates(w, i, halfWidth, stereo ? 3 : 2, bits);
            int n = 0;
            forEachBit(bits, ix.words, [&](int j) {
                box[n++] = j;
                if (seen[j >> 6] >> (j & 63) & 1)
                    return;
                const NeighbourIndex::Rounded& other = ix.rounded[j];
                if (me.modest && other.modest) {
                    const double ex = other.at[0] - me.at[0], ey = other.at[1] - me.at[1];
                    const double ez = stereo ? other.at[2] - me.at[2] : 0;
                    square[j] = ex * ex + ey * ey + ez * ez;
                    exact[j] = unknown;
                } else {
                    exact[j] = distanceBetween(w, self, w.agents[j]);
                    square[j] = exact[j] * exact[j];
                }
                if (square[j] < nearestSquare)
                    nearestSquare = square[j];
            });
            for (int k = 0; k < ix.words; ++k)
                seen[k] = bits[k];
            const double nearestApprox = std::sqrt(nearestSquare);
            // Only the whole part of the nearest distance matters. Unless the nearest
            // double distance lies within a margin of a whole number it has the same
            // whole part; otherwise the exact distances of those within two margins
            // of it decide.
            double nearest = 10000;
            if (nearestApprox < 10000 + margin) {
                const double whole = std::floor(nearestApprox);
                if (nearestApprox - whole > margin && whole + 1 - nearestApprox > margin) {
                    nearest = nearestApprox;
                } else {
                    const double within = squared(nearestApprox + 2 * margin);
                    for (int k = 0; k < n; ++k) {
                        const int j = box[k];
                        if (square[j] <= within && exactOf(j) < nearest)
                            nearest = exact[j];
                    }
                }
            }
            if (nearest < 10000) {
                const double bound = std::floor(nearest) + 1;
                if (bound <= halfWidth || everything) {
                    const double surelyBelow = squared(bound - margin), surelyNot = squared(bound + margin);
                    for (int k = 0; k < n && found < 0; ++k) {
                        const int j = box[k];
                        if (square[j] < surelyBelow || (square[j] <= surelyNot && exactOf(j) < bound))
                            found = j;
                    }
                    break;
                }
                halfWidth = std::max(halfWidth, bound);
            } else if (halfWidth >= 10000 || everything) {
                break;
            }
        }
        ix.lastAgent = i;
        ix.lastMoves = ix.moves;
        ix.lastNearest = found;
        if (found >= 0) {
            w.nearestAgent = found;
            w.nearestDistance = exactOf(found);
            return found;
        }
    }
    w.nearestDistance = distanceBetween(w, self, w.agents[w.nearestAgent]);
    return w.nearestAgent;
}

void sumNeighbours(World& w, int i)
{
    const double r = w.sightRadius;
    // Slabs a fraction of the sight radius wide: the box read is then barely
    // larger than the cube.
    if (!prepareIndex(w, r / sumSlabsPerRadius * (1 + 1e-5), r, 3))
        return reference::sumNeighbours(w, i);
    const NeighbourIndex& ix = w.neighbourIndex;
    const Agent& self = w.agents[i];
    std::uint64_t bits[indexWords];
    boxCandidates(w, i, r, 3, bits);
    int count = 0;
    double sx = 0, sy = 0;
    const auto exactly = [&](int j) {
        if (inSightCube(w, self, w.agents[j]))
            addNeighbour(count, sx, sy, w.agents[j]);
    };
    const NeighbourIndex::Rounded& me = ix.rounded[i];
    if (!me.modest) {
        forEachBit(bits, ix.words, exactly);
    } else {
        const double x = me.at[0], y = me.at[1], z = me.at[2];
        const double inside = r - margin, outside = r + margin;
        forEachBit(bits, ix.words, [&](int j) {
            const NeighbourIndex::Rounded& other = ix.rounded[j];
            if (!other.modest)
                return exactly(j);
            const double ex = std::fabs(other.at[0] - x), ey = std::fabs(other.at[1] - y);
            const double ez = std::fabs(other.at[2] - z);
            if (ex > outside || ey > outside || ez > outside)
                return;
            if (ex < inside && ey < inside && ez < inside)
                addNeighbour(count, sx, sy, w.agents[j]);
            else
                exactly(j);
        });
    }
    w.neighbourCount = count;
    w.steerX = sx;
    w.steerY = sy;
}

long double cursorDistance(World& w, int i)
{
    const Agent& a = w.agents[i];
    const long double ex = w.cursorX - a.x, ey = w.cursorY - a.y;
    return std::trunc(std::sqrt(ex * ex + ey * ey));
}

double agentDistance(World& w, int a, int b)
{
    const Agent& p = w.agents[a];
    const Agent& q = w.agents[b];
    const long double ex = q.x - p.x, ey = q.y - p.y;
    return double(std::sqrt(ex * ex + ey * ey));
}

void steerAgent(World& w)
{
    Agent& a = w.agents[w.currentAgent];
    const long double weight = w.independence;
    const long double total = w.neighbourCount + weight;
    double bx = double((weight * a.dx + w.steerX) / total);
    double by = double((weight * a.dy + w.steerY) / total);
    // An exact zero would make the heading depend on the sign of the zero.
    if (bx == 0)
        bx = 0.00001;
    if (by == 0)
        by = 0.00001;
    const int r = random(w, w.variance + 1);
    const double jitter = (r - 0.5 * w.variance) * 0.001;
    const long double heading = std::atan2(by, bx) + jitter;
    const long double s = speedOf(a);
    a.dx = std::cos(heading) * s;
    a.dy = std::sin(heading) * s;
}

int wrapNext(const World& w, int n)
{
    if (n < 0)
        n = w.population;
    return n < w.population ? 0 : n;
}
