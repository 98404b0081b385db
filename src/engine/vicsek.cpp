#include "engine/vicsek.h"

#include "engine/counter_random.h"
#include "engine/step.h"
#include "engine/worker_threads.h"
#include "render/frame.h"
#include "render/glyphs.h"
#include "render/screen.h"
#include "world/world.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr double twoPi = 6.283185307179586476925286766559;
/// Fewer agents than this a thread are not worth waking one for.
constexpr int agentsPerPart = 2048;

/// Into [0, side): the torus keeps what an agent overshoots an edge by. A place that
/// is not finite has no image on the torus and goes to 0.
double ontoTorus(double v, double side)
{
    if (v >= 0 && v < side)
        return v;
    if (!std::isfinite(v))
        return 0;
    v -= side * std::floor(v / side);
    // A tiny negative overshoot rounds up to the side itself, which is the edge at 0.
    return v >= 0 && v < side ? v : 0;
}

/// The displacement to the nearest image of a point `e` away along a side of the torus.
double nearestImage(double e, double side, double half)
{
    if (e > half)
        return e - side;
    if (e < -half)
        return e + side;
    return e;
}

int partsFor(const World& w, int agents)
{
    return std::clamp(std::min(w.threads, agents / agentsPerPart), 1, 256);
}

int partBegin(int part, int parts, int count) { return int((long long)count * part / parts); }

/// The first cell whose agents start at or after `slot`: parts split the cells where
/// the agents, not the cells, divide evenly, whatever the flock's crowding.
int cellAtSlot(const VicsekFlock& f, int slot)
{
    const std::vector<int>& start = f.cells.start;
    return int(std::lower_bound(start.begin(), start.end() - 1, slot) - start.begin());
}

/// Sums the unit headings within the radius of each agent in cells [firstCell,
/// endCell) and writes the agents' new headings and places in the same slots. `Fold`
/// takes the nearest image of every displacement, which a side of fewer than three
/// cells needs, where one cell may lie both left and right of another.
template <bool Fold>
void turnAndMove(World& w, int firstCell, int endCell)
{
    VicsekFlock& f = w.vicsek;
    const double width = w.fieldWidth, height = w.fieldHeight;
    const double halfWidth = width / 2, halfHeight = height / 2;
    const double radius = w.sightRadius, squaredRadius = radius * radius;
    const double speed = w.agentSpeed;
    const double variation = w.variance * 1e-3;
    const bool vectorial = w.noise == NoiseKind::vectorial;
    const std::uint32_t step = std::uint32_t(w.iteration);
    const std::uint32_t seed = w.seed;
    const int columns = f.cells.count[0], rows = f.cells.count[1];
    const double* sx = f.sortedX.data();
    const double* sy = f.sortedY.data();
    const double* shx = f.sortedHeadingX.data();
    const double* shy = f.sortedHeadingY.data();
    const int* start = f.cells.start.data();
    for (int cell = firstCell; cell < endCell; ++cell) {
        if (start[cell] == start[cell + 1])
            continue;
        const int column = cell % columns, row = cell / columns;
        // The neighbouring cells, each once, as runs of slots with the shift that
        // brings a wrapped one next to this cell.
        int runBegin[9], runEnd[9];
        double runShiftX[9], runShiftY[9];
        int runs = 0;
        const int rowSpan = rows >= 3 ? 3 : rows, columnSpan = columns >= 3 ? 3 : columns;
        for (int r = 0; r < rowSpan; ++r) {
            int nr = rows >= 3 ? row + r - 1 : r;
            double shiftY = 0;
            if (nr < 0)
                nr += rows, shiftY = -height;
            else if (nr >= rows)
                nr -= rows, shiftY = height;
            for (int c = 0; c < columnSpan; ++c) {
                int nc = columns >= 3 ? column + c - 1 : c;
                double shiftX = 0;
                if (nc < 0)
                    nc += columns, shiftX = -width;
                else if (nc >= columns)
                    nc -= columns, shiftX = width;
                const int n = nr * columns + nc;
                runBegin[runs] = start[n];
                runEnd[runs] = start[n + 1];
                runShiftX[runs] = shiftX;
                runShiftY[runs++] = shiftY;
            }
        }
        for (int k = start[cell]; k < start[cell + 1]; ++k) {
            const int agent = f.sortedAgent[k];
            const double xi = sx[k], yi = sy[k];
            double sumX = 0, sumY = 0, count = 0;
            for (int run = 0; run < runs; ++run) {
                const double ox = runShiftX[run] - xi, oy = runShiftY[run] - yi;
                for (int m = runBegin[run]; m < runEnd[run]; ++m) {
                    double ex = sx[m] + ox, ey = sy[m] + oy;
                    if constexpr (Fold) {
                        ex = nearestImage(ex, width, halfWidth);
                        ey = nearestImage(ey, height, halfHeight);
                    }
                    const bool seen = ex * ex + ey * ey < squaredRadius;
                    sumX += seen ? shx[m] : 0.0;
                    sumY += seen ? shy[m] : 0.0;
                    count += seen ? 1.0 : 0.0;
                }
            }
            double u = 0.5;
            if (variation > 0)
                u = unitInterval(counterRandom(std::uint32_t(agent), step, 0, 0, seed, 0));
            if (vectorial && variation > 0) {
                const double angle = twoPi * u, length = variation * count;
                sumX += length * std::cos(angle);
                sumY += length * std::sin(angle);
            }
            double hx = shx[k], hy = shy[k];
            const double length = std::sqrt(sumX * sumX + sumY * sumY);
            // Neighbours that cancel leave the agent its own heading.
            if (length > 0 && std::isfinite(length))
                hx = sumX / length, hy = sumY / length;
            if (!vectorial && variation > 0) {
                const double turn = (u - 0.5) * variation, c = std::cos(turn), s = std::sin(turn);
                const double turnedX = c * hx - s * hy, turnedY = s * hx + c * hy;
                hx = turnedX, hy = turnedY;
            }
            f.headingX[k] = hx;
            f.headingY[k] = hy;
            f.x[k] = ontoTorus(xi + speed * hx, width);
            f.y[k] = ontoTorus(yi + speed * hy, height);
            f.agent[k] = agent;
        }
    }
}

} // namespace

void loadVicsekFlock(World& w)
{
    fitAgentTable(w);
    VicsekFlock& f = w.vicsek;
    const int n = std::max(0, w.population);
    for (auto* v : {&f.x, &f.y, &f.headingX, &f.headingY})
        v->resize(n);
    f.agent.resize(n);
    for (int i = 0; i < n; ++i) {
        const Agent& a = w.agents[i];
        f.agent[i] = i;
        f.x[i] = ontoTorus(double(a.x), w.fieldWidth);
        f.y[i] = ontoTorus(double(a.y), w.fieldHeight);
        const double dx = double(a.dx), dy = double(a.dy), speed = std::sqrt(dx * dx + dy * dy);
        if (speed > 0 && std::isfinite(speed))
            f.headingX[i] = dx / speed, f.headingY[i] = dy / speed;
        else
            f.headingX[i] = 1, f.headingY[i] = 0;
    }
    f.loaded = true;
    f.iteration = w.iteration;
    f.population = w.population;
}

void storeVicsekFlock(World& w)
{
    fitAgentTable(w);
    VicsekFlock& f = w.vicsek;
    const int n = std::min(std::max(0, w.population), int(f.x.size()));
    const long double speed = w.agentSpeed;
    const auto store = [&](int k) {
        Agent& a = w.agents[f.agent[k]];
        a.prevX = a.x;
        a.prevY = a.y;
        a.x = f.x[k];
        a.y = f.y[k];
        a.z = 0;
        a.dx = speed * f.headingX[k];
        a.dy = speed * f.headingY[k];
        a.dz = 0;
    };
    if (w.frameBitmap.width() > 0 && w.frameBitmap.height() > 0) {
        // Drawn in the agents' order, as the rules' step draws them, so that where
        // glyphs overlap the same one lies on top.
        std::vector<int> slotOf(n);
        for (int k = 0; k < n; ++k)
            slotOf[f.agent[k]] = k;
        for (int i = 0; i < n; ++i) {
            Agent& a = w.agents[i];
            if (!w.trailsEnabled)
                eraseAgentGlyph(w, a);
            store(slotOf[i]);
            drawAgentGlyph(w, a);
        }
        return;
    }
    const int parts = partsFor(w, n);
    runParts(parts, [&](int part) {
        for (int k = partBegin(part, parts, n), end = partBegin(part + 1, parts, n); k < end; ++k)
            store(k);
    });
}

void advanceVicsek(World& w)
{
    VicsekFlock& f = w.vicsek;
    const int n = int(f.x.size());
    if (n == 0)
        return;
    // Cells at least a radius wide, so that a neighbour lies in the 3x3 block round an
    // agent's cell.
    const double origin[2] = {0, 0}, extent[2] = {double(w.fieldWidth), double(w.fieldHeight)};
    CellList& list = f.cells;
    shapeCells(list, 2, origin, extent, n, std::max(1, w.sightRadius));
    const int columns = list.count[0], rows = list.count[1];
    const int cells = columns * rows;
    const int parts = partsFor(w, n);
    f.threadCounts.resize(parts);
    list.cellOf.resize(n);
    list.start.assign(std::size_t(cells) + 1, 0);
    for (auto* v : {&f.sortedX, &f.sortedY, &f.sortedHeadingX, &f.sortedHeadingY})
        v->resize(n);
    f.sortedAgent.resize(n);

    runParts(parts, [&](int part) {
        std::vector<int>& counts = f.threadCounts[part];
        counts.assign(cells, 0);
        for (int k = partBegin(part, parts, n), end = partBegin(part + 1, parts, n); k < end; ++k) {
            list.cellOf[k] = list.cellAt(list.along(0, f.x[k]), list.along(1, f.y[k]));
            ++counts[list.cellOf[k]];
        }
    });
    // Each part's agents go after the earlier parts' in every cell: the order of the
    // slots they came from, however the slots were split.
    int at = 0;
    for (int c = 0; c < cells; ++c) {
        list.start[c] = at;
        for (int part = 0; part < parts; ++part) {
            const int count = f.threadCounts[part][c];
            f.threadCounts[part][c] = at;
            at += count;
        }
    }
    list.start[cells] = at;
    runParts(parts, [&](int part) {
        std::vector<int>& next = f.threadCounts[part];
        for (int k = partBegin(part, parts, n), end = partBegin(part + 1, parts, n); k < end; ++k) {
            const int to = next[list.cellOf[k]]++;
            f.sortedX[to] = f.x[k];
            f.sortedY[to] = f.y[k];
            f.sortedHeadingX[to] = f.headingX[k];
            f.sortedHeadingY[to] = f.headingY[k];
            f.sortedAgent[to] = f.agent[k];
        }
    });
    // Each cell's agents by number, as they mostly are already: the sums then run in an
    // order that the places alone decide, so that a flock saved and opened again steps on
    // as it would have.
    runParts(parts, [&](int part) {
        for (int c = cellAtSlot(f, partBegin(part, parts, n)), end = cellAtSlot(f, partBegin(part + 1, parts, n));
             c < end; ++c) {
            for (int k = list.start[c] + 1; k < list.start[c + 1]; ++k) {
                int j = k;
                while (j > list.start[c] && f.sortedAgent[j - 1] > f.sortedAgent[j]) {
                    std::swap(f.sortedAgent[j - 1], f.sortedAgent[j]);
                    std::swap(f.sortedX[j - 1], f.sortedX[j]);
                    std::swap(f.sortedY[j - 1], f.sortedY[j]);
                    std::swap(f.sortedHeadingX[j - 1], f.sortedHeadingX[j]);
                    std::swap(f.sortedHeadingY[j - 1], f.sortedHeadingY[j]);
                    --j;
                }
            }
        }
    });
    const bool fold = columns < 3 || rows < 3;
    runParts(parts, [&](int part) {
        const int first = cellAtSlot(f, partBegin(part, parts, n)), end = cellAtSlot(f, partBegin(part + 1, parts, n));
        if (fold)
            turnAndMove<true>(w, first, end);
        else
            turnAndMove<false>(w, first, end);
    });
}

void stepVicsek(World& w, Screen& screen)
{
    if (w.closing)
        return;
    VicsekFlock& f = w.vicsek;
    // Anything that changed the agents since the last step (a reset, a file opened, a
    // new population) changed the counters too: the agent table then holds the flock.
    const bool current = f.loaded && f.iteration == w.iteration && f.population == w.population;
    countUp(w.iteration);
    countUp(w.colourClock);
    w.maxNeighbourCount = 0;
    w.frameBitmap.canvas().penWidth = w.penWidthItem + 1;
    if (!current)
        loadVicsekFlock(w);
    advanceVicsek(w);
    storeVicsekFlock(w);
    f.iteration = w.iteration;
    endStep(w, screen);
}
