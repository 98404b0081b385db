// libFuzzer target for the agent data file reader. Beyond not crashing, a file read
// completely must save as text that reads back, completely, to the very same text.

#include "files/agent_data.h"
#include "world/world.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

std::string saved(const World& w)
{
    std::ostringstream out;
    writeAgentData(w, out);
    return out.str();
}

bool readText(const std::string& text, World& w)
{
    std::istringstream in(text);
    return readAgentData(in, w, [&](int population) {
        if (population < minOpenedPopulation || population > maxOpenedPopulation) {
            std::fprintf(stderr, "population %d passed on\n", population);
            std::abort();
        }
        w.population = population;
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Large and reused: building a world per input would cost more than the reading.
    static World& opened = *new World;
    static World& reopened = *new World;
    opened.population = minOpenedPopulation;
    // Only a complete file is saved again: the text of one that stopped early holds
    // whatever the world had, and formatting hundreds of those reals would cost far
    // more than the reading under test.
    if (!readText(std::string(reinterpret_cast<const char*>(data), size), opened))
        return 0;

    const std::string first = saved(opened);
    if (!readText(first, reopened) || saved(reopened) != first) {
        std::fprintf(stderr, "a reloaded file saves differently:\n%s", first.c_str());
        std::abort();
    }
    return 0;
}
