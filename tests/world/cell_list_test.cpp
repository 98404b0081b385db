#include "world/cell_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

struct Shape {
    const char* name;
    int dims;
    double extent[3];
    int places;
    double width;
    int expected[3];
};

// Cells at least the asked width; past the limit, fewer along every axis alike, and an
// axis that cannot give up more leaves the rest to the others.
TEST(CellList, CellsAreAtLeastTheAskedWidthAndNoMoreThanTheLimit)
{
    const Shape shapes[] = {
        {"a radius over a field", 2, {1920, 1080, 0}, 700, 100, {19, 10, 1}},
        {"an extent below the width", 2, {30, 0, 0}, 10, 100, {1, 1, 1}},
        {"too many: both axes shrink", 2, {100000, 100000, 0}, 1000, 1, {256, 256, 1}},
        {"one axis held at one cell", 2, {1000000, 1, 0}, 1000, 1, {65536, 1, 1}},
        {"a big flock's own limit", 2, {100000, 100000, 0}, 200000, 1, {632, 632, 1}},
        {"in depth", 3, {1000, 500, 250}, 100, 50, {20, 10, 5}},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.name);
        CellList list;
        const double origin[3] = {0, 0, 0};
        shapeCells(list, s.dims, origin, s.extent, s.places, s.width);
        EXPECT_EQ(list.count[0], s.expected[0]);
        EXPECT_EQ(list.count[1], s.expected[1]);
        EXPECT_EQ(list.count[2], s.expected[2]);
        EXPECT_LE(list.cells(), cellLimit(s.places));
        for (int d = 0; d < s.dims; ++d) {
            if (list.count[d] > 1) {
                EXPECT_GE(list.width(d), s.width) << "axis " << d;
            }
        }
    }
}

// Each place in the cell its coordinates fall in, the box's edges and whatever lies
// beyond them in the end cells, and a cell's members by place number whatever order
// the places came in.
TEST(CellList, EachPlaceInItsCellAndEachCellInPlaceOrder)
{
    CellList list;
    const double origin[2] = {10, 20}, extent[2] = {40, 20};
    shapeCells(list, 2, origin, extent, 7, 10);
    ASSERT_EQ(list.count[0], 4);
    ASSERT_EQ(list.count[1], 2);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> x = {49, 10, 35, 50, -1e9, 31, nan};
    const std::vector<double> y = {39, 20, 25, 40, 1e9, 29.5, 30};
    const double* axes[2] = {x.data(), y.data()};
    fillCells(list, axes, 1, 7);
    // (column, row) of each place: just inside the high corner, on the low corner,
    // inside, on the high corner itself, far off on both sides, inside, and a
    // coordinate that is no number.
    const int expected[7][2] = {{3, 1}, {0, 0}, {2, 0}, {3, 1}, {0, 1}, {2, 0}, {0, 1}};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(list.cellOf[i], list.cellAt(expected[i][0], expected[i][1])) << "place " << i;
    const std::vector<int> members(list.members.begin(), list.members.end());
    EXPECT_EQ(members, (std::vector<int>{1, 2, 5, 4, 6, 0, 3}));
    const std::vector<int> start(list.start.begin(), list.start.end());
    EXPECT_EQ(start, (std::vector<int>{0, 1, 1, 3, 3, 5, 5, 5, 7}));
}

} // namespace
