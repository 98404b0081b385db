#include "world/huge_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>

namespace {

/// The VmFlags line of the mapping of /proc/self/smaps that holds p, or "" when none does.
std::string mappingFlags(const void* p)
{
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> from >> dash >> to && dash == '-') {
            inside = from <= at && at < to;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0)
            return line;
    }
    return "";
}

} // namespace

TEST(HugePageVector, BigTablesAskForHugePagesAndSmallOnesStayOrdinary)
{
    constexpr std::size_t page = HugePageAllocator<int>::hugePage;
    HugePageVector<double> big(3 * page / sizeof(double) + 5);
    std::iota(big.begin(), big.end(), 0.0);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(big.data()) % page, 0u);
    EXPECT_EQ(big.back(), double(big.size() - 1));

    // Growing past the first allocation moves the table into a new one, its values with it.
    big.resize(5 * page / sizeof(double));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(big.data()) % page, 0u);
    EXPECT_EQ(big[3 * page / sizeof(double) + 4], double(3 * page / sizeof(double) + 4));

    HugePageVector<int> small(100, 7);
    EXPECT_EQ(small[99], 7);

    // The kernel marks a mapping it was asked to back with huge pages "hg", whether or
    // not it has them to give; a kernel built without them has no such folder.
    if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage"))
        GTEST_SKIP() << "this kernel has no transparent huge pages";
    EXPECT_NE(mappingFlags(big.data()).find(" hg"), std::string::npos) << mappingFlags(big.data());
    EXPECT_EQ(mappingFlags(small.data()).find(" hg"), std::string::npos) << mappingFlags(small.data());
}
