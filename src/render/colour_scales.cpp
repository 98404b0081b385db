#include "render/colour_scales.h"

#include "world/world.h"

#include <algorithm>
#include <cmath>

namespace {

/// Low 8 bits of the truncated channel value; out-of-range channels wrap.
int channel(float v) { return truncToInt(v) & 0xFF; }

Colour rgb(int red, int green, int blue) { return Colour(red) | Colour(green) << 8 | Colour(blue) << 16; }

} // namespace

Colour spectrumColour(float value, float range, int band)
{
    if (!std::isfinite(value) || !std::isfinite(range)) {
        value = 0;
        range = 1;
    }
    if (range == 0)
        range = 1;
    // Subtracting the range until the value is no longer above it, in one step:
    // a long-running time mode would otherwise loop millions of times, and a value
    // too large for the range to change it would loop for ever. fmod is exact, so
    // whole values below 2^24 come out as the repeated subtraction leaves them.
    // A negative range would make that subtraction grow the value, so it reduces nothing.
    if (range > 0 && value > range) {
        const float rest = std::fmod(value, range);
        value = rest > 0 ? rest : range;
    }
    float t;
    if (band == 0)
        t = value * 1792.0f / range;
    else if (band >= 1 && band <= 7)
        t = value * 255.0f / range + 256.0f * float(band - 1);
    else
        t = value * 255.0f / range;

    if (t < 256)
        return rgb(0, 0, std::max(truncToInt(t), 230) & 0xFF);
    if (t < 512)
        return rgb(0, channel(t - 256.0f), 255);
    if (t < 768)
        return rgb(0, 255, channel(255.0f - (t - 512.0f)));
    if (t < 1024)
        return rgb(channel(t - 768.0f), 255, 0);
    if (t < 1280)
        return rgb(255, channel(255.0f - (t - 1024.0f)), 0);
    if (t < 1536)
        return rgb(255, 0, channel(t - 1280.0f));
    // 1537, not 1536: the top of the scale then gets green 255, and t = 1536
    // itself the low byte of -1, also 255.
    return rgb(255, channel(t - 1537.0f), 255);
}

Colour grayColour(float value, float range)
{
    if (!std::isfinite(value) || !std::isfinite(range))
        return 0;
    if (range == 0)
        range = 1;
    if (value > range)
        value -= range;
    const int b = channel(value * 255.0f / range);
    return rgb(b, b, b);
}

void selectBrushColour(World& w, const Agent& a)
{
    const float range = float(w.colourRange);
    const int band = w.spectrumBand;
    // Values are worked out in extended precision and handed over in single.
    const auto speedValue = [&] { return float(speedOf(a) * 300.0f + 50.0f); };
    const auto asyncValue = [&] { return float((long double)a.tag * 5 + w.colourClock); };
    const auto headingValue = [&] { return float((headingOf(a) + 3.0f) * 100.0f); };
    switch (w.colourMode) {
    case 0: w.brushColour = a.colour; break;
    case 1: w.brushColour = spectrumColour(speedValue(), range, band); break;
    case 2: w.brushColour = grayColour(speedValue(), range); break;
    case 3: w.brushColour = spectrumColour(float(w.colourClock), range, band); break;
    case 4: w.brushColour = grayColour(float(w.colourClock), range); break;
    case 5: w.brushColour = spectrumColour(asyncValue(), range, band); break;
    case 6: w.brushColour = grayColour(asyncValue(), range); break;
    case 7: w.brushColour = spectrumColour(headingValue(), 628.0f, band); break;
    case 8: w.brushColour = grayColour(headingValue(), 628.0f); break;
    case 9: w.brushColour = spectrumColour(float(w.neighbourCount), float(w.maxNeighbourCount), band); break;
    case 10: w.brushColour = grayColour(float(w.neighbourCount), float(w.maxNeighbourCount)); break;
    case 12: w.brushColour = spectrumColour(float(a.tag), float(w.population), band); break;
    case 13: w.brushColour = grayColour(float(a.tag), float(w.population)); break;
    default: break; // 11, the stereo pair, draws in fixed colours and keeps the last one
    }
}
