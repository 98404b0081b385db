/*
 * Checks the spectrum and gray scales against tabulated colours, then checks that
 * selectBrushColour hands them the right value and range in the colour modes. The first table
 * keeps a reason beside each expected colour, so one loop serves both scales. The first mode test
 * takes the scales as correct and compares against their results. The last test uses literal
 * colours instead, so it also covers the path from an agent's velocity to the final pixel value.
 */
#include "render/colour_scales.h"
#include "scenes/scenes.h"

#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Red sits in the low byte, green in the next and blue in the third: rgb(255, 24, 0) is 0x0018FF.
Colour rgb(int r, int g, int b) { return Colour(r) | Colour(g) << 8 | Colour(b) << 16; }

enum class Scale { Spectrum, Gray };

struct ScaleCase {
    Scale scale;
    float value;
    float range;
    // 0 spreads the whole spectrum over the range, while 1 to 7 confine the value to one of its
    // seven pieces. The gray scale takes no band.
    int band;
    Colour expected;
    const char* why;
};

const float nan = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

// With band 0, t is value / range * 1792: 350 of 500 gives 1254.4, and between yellow and red
// green is 1279 - t, here 24.6, cut to 24. Bands 1 to 7 use value / range * 255 plus 256 for each
// piece before them: 250 of 500 in band 3 is 127.5 + 512 = 639.5. Gray is value / range * 255, cut
// to an int and then to its low byte: 382.5 becomes 382, then 126.
const ScaleCase scaleCases[] = {
    {Scale::Spectrum, 350, 500, 0, rgb(255, 24, 0), "t = 1254.4, yellow to red"},
    {Scale::Spectrum, 50, 500, 0, rgb(0, 0, 230), "first piece never darker than 230"},
    {Scale::Spectrum, 500, 500, 0, rgb(255, 255, 255), "value equal to the range is not reduced"},
    {Scale::Spectrum, 800, 500, 0, rgb(255, 203, 0), "reduced to 300"},
    {Scale::Spectrum, 1000, 500, 0, rgb(255, 255, 255), "reduced to the range, not to 0"},
    {Scale::Spectrum, 6, 7, 0, rgb(255, 255, 255), "t exactly 1536: green is the low byte of -1"},
    {Scale::Spectrum, 150, 300, 0, rgb(128, 255, 0), "t = 896, green to yellow"},
    {Scale::Spectrum, 0, 300, 0, rgb(0, 0, 230), "zero"},
    {Scale::Spectrum, 200, 500, 0, rgb(0, 255, 50), "t = 716.8, cyan to green"},
    {Scale::Spectrum, 100, 500, 0, rgb(0, 102, 255), "t = 358.4, blue to cyan"},
    {Scale::Spectrum, 400, 500, 0, rgb(255, 0, 153), "t = 1433.6, red to magenta"},
    {Scale::Spectrum, -20, 628, 0, rgb(0, 0, 230), "negative values stay negative: blue"},
    {Scale::Spectrum, -1e30f, 1, 0, rgb(0, 0, 230), "t overflows to minus infinity"},
    {Scale::Spectrum, 0.5f, 0, 0, rgb(128, 255, 0), "range 0 counts as 1"},
    {Scale::Spectrum, 250, 500, 1, rgb(0, 0, 230), "K-B: t = 127.5"},
    {Scale::Spectrum, 250, 500, 2, rgb(0, 127, 255), "B-C: t = 383.5"},
    {Scale::Spectrum, 250, 500, 3, rgb(0, 255, 127), "C-G: t = 639.5"},
    {Scale::Spectrum, 250, 500, 4, rgb(127, 255, 0), "G-Y: t = 895.5"},
    {Scale::Spectrum, 250, 500, 5, rgb(255, 127, 0), "Y-R: t = 1151.5"},
    {Scale::Spectrum, 250, 500, 6, rgb(255, 0, 127), "R-M: t = 1407.5"},
    {Scale::Spectrum, 250, 500, 7, rgb(255, 126, 255), "M-W: t = 1663.5"},
    {Scale::Spectrum, 0, 500, 7, rgb(255, 255, 255), "M-W at zero: t = 1536"},
    {Scale::Spectrum, 1, 500, 7, rgb(255, 0, 255), "M-W just above zero: magenta"},
    {Scale::Spectrum, 500, 500, 8, rgb(0, 0, 255), "unknown band: no offset, t = 255"},
    {Scale::Spectrum, 500, 500, -1, rgb(0, 0, 255), "negative band: no offset"},
    {Scale::Spectrum, 16777215, 500, 0, rgb(2, 255, 0), "2^24 - 1 reduces to 215, t = 770.56"},
    {Scale::Spectrum, 1073741824, 1000, 0, rgb(255, 0, 196), "2^30 reduces to 824"},
    {Scale::Spectrum, 1e10f, 1000, 0, rgb(255, 255, 255), "subtracting 1000 no longer changes 1e10"},
    {Scale::Spectrum, nan, 500, 0, rgb(0, 0, 230), "NaN: colour of 0"},
    {Scale::Spectrum, inf, 500, 0, rgb(0, 0, 230), "infinity: colour of 0"},
    {Scale::Spectrum, -inf, 500, 5, rgb(255, 255, 0), "infinity in band Y-R: colour of 0 there"},
    {Scale::Spectrum, 350, nan, 0, rgb(0, 0, 230), "NaN range: colour of 0"},
    {Scale::Gray, 350, 500, 0, rgb(178, 178, 178), "v = 178.5"},
    {Scale::Gray, 500, 500, 0, rgb(255, 255, 255), "equal to the range"},
    {Scale::Gray, 1000, 500, 0, rgb(255, 255, 255), "reduced once to 500"},
    {Scale::Gray, 1250, 500, 0, rgb(126, 126, 126), "reduced once to 750, v = 382.5, low byte"},
    {Scale::Gray, 1600, 500, 0, rgb(49, 49, 49), "reduced only once: 1100, v = 561"},
    {Scale::Gray, -14.159f, 628, 0, rgb(251, 251, 251), "v about -5.75: low byte of -5"},
    {Scale::Gray, -1, 500, 0, rgb(0, 0, 0), "v = -0.51 truncates to 0"},
    {Scale::Gray, 0.5f, 0, 0, rgb(127, 127, 127), "range 0 counts as 1"},
    {Scale::Gray, 3e38f, 1, 0, rgb(255, 255, 255), "v overflows: low byte of the int maximum"},
    {Scale::Gray, nan, 500, 0, rgb(0, 0, 0), "NaN: black"},
    {Scale::Gray, -inf, 500, 0, rgb(0, 0, 0), "infinity: black"},
};

} // namespace

TEST(ColourScales, Examples)
{
    for (const ScaleCase& c : scaleCases) {
        const Colour got = c.scale == Scale::Spectrum ? spectrumColour(c.value, c.range, c.band)
                                                      : grayColour(c.value, c.range);
        // A mismatch does not stop the loop, so the message has to identify its row by the inputs
        // and the reason.
        EXPECT_EQ(got, c.expected) << (c.scale == Scale::Spectrum ? "spectrum " : "gray ") << c.value
                                   << " / " << c.range << " band " << c.band << ": " << c.why;
    }
}

TEST(ColourScales, HugeValuesReduceWithoutLooping)
{
    // Repeated subtraction would take about 1e35 rounds here, or never end.
    const auto start = std::chrono::steady_clock::now();
    // Folding the results into sink and testing it afterwards keeps the calls from being dropped
    // as unused work.
    Colour sink = 0;
    // Growing by half each time gives about 49 calls between 1e30 and 3e38.
    for (float v = 1e30f; v < 3e38f; v *= 1.5f)
        sink ^= spectrumColour(v, 1, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_NE(sink, 0xFFFFFFFFu);
}

namespace {

struct ModeCase {
    int mode;
    Scale scale;
    float value;
    float range;
};

} // namespace

TEST(ColourModes, EachModeReadsItsValueAndRange)
{
    auto w = makeWorld();
    Agent& a = place(*w, 7, 50, 50, 3, 4); // speed 5
    place(*w, 19, 10, 10);                 // population 20
    w->colourRange = 2000;
    w->spectrumBand = 3;
    w->colourClock = 123;
    w->neighbourCount = 4;
    w->maxNeighbourCount = 9;
    // The heading from atan2 is moved up by 3 and taken in hundredths: 0.927 gives about 392.7,
    // against a full turn of 628. Headings close to -pi still come out below zero, which is where
    // the -14.159 row of the scale table comes from.
    const float heading = float((std::atan2(4.0L, 3.0L) + 3) * 100);
    // Speed 5 counts as 300 * 5 + 50 = 1550, and 158 is the clock's 123 plus 35 for this agent.
    // Each gray mode follows its spectrum partner by one.
    const ModeCase cases[] = {
        {1, Scale::Spectrum, 1550, 2000}, {2, Scale::Gray, 1550, 2000},
        {3, Scale::Spectrum, 123, 2000},  {4, Scale::Gray, 123, 2000},
        {5, Scale::Spectrum, 158, 2000},  {6, Scale::Gray, 158, 2000},
        {7, Scale::Spectrum, heading, 628}, {8, Scale::Gray, heading, 628},
        {9, Scale::Spectrum, 4, 9},       {10, Scale::Gray, 4, 9},
        {12, Scale::Spectrum, 7, 20},     {13, Scale::Gray, 7, 20},
    };
    for (const ModeCase& c : cases) {
        w->colourMode = c.mode;
        // Resetting the brush before every call exposes a mode that leaves it untouched.
        w->brushColour = 0x123456;
        selectBrushColour(*w, a);
        const Colour expected = c.scale == Scale::Spectrum ? spectrumColour(c.value, c.range, 3)
                                                           : grayColour(c.value, c.range);
        EXPECT_EQ(w->brushColour, expected) << "mode " << c.mode;
    }

    // Mode 0 takes the agent's own colour and uses neither scale.
    a.colour = 0x00A0B0;
    w->colourMode = 0;
    selectBrushColour(*w, a);
    EXPECT_EQ(w->brushColour, 0x00A0B0u);

    w->colourMode = 11;
    w->brushColour = 0x123456;
    selectBrushColour(*w, a);
    EXPECT_EQ(w->brushColour, 0x123456u) << "the stereo mode keeps the last colour";
}

TEST(ColourModes, SpeedAndDirectionValuesOfKnownAgents)
{
    auto w = makeWorld();
    Agent& a = place(*w, 0, 50, 50, 1, 0);
    w->spectrumBand = 0;

    w->colourMode = 1; // speed 1: 350 of 500
    selectBrushColour(*w, a);
    EXPECT_EQ(w->brushColour, rgb(255, 24, 0));

    w->colourMode = 2;
    selectBrushColour(*w, a);
    EXPECT_EQ(w->brushColour, rgb(178, 178, 178));

    a.dx = 0; // at rest the heading is 0: value 300 of 628, t = 856.05
    w->colourMode = 7;
    selectBrushColour(*w, a);
    // Between green and yellow red is t - 768, so 88.05 is cut to 88.
    EXPECT_EQ(w->brushColour, rgb(88, 255, 0));

    a.dx = -1; // heading pi: 614.16 of 628, t = 1752.5
    selectBrushColour(*w, a);
    // Between magenta and white green is t - 1537, so 215.5 is cut to 215.
    EXPECT_EQ(w->brushColour, rgb(255, 215, 255));

    w->colourMode = 10; // no maximum yet: range 0 counts as 1, and 3 is reduced once to 2
    w->neighbourCount = 3;
    w->maxNeighbourCount = 0;
    selectBrushColour(*w, a);
    // 2 / 1 * 255 is 510, whose low byte is 254.
    EXPECT_EQ(w->brushColour, rgb(254, 254, 254));
}
