#include "music/midi_file.h"

#include <algorithm>
#include <cstdint>
#include <map>

namespace {

void bigEndian(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out += char((value >> (8 * i)) & 0xFF);
}

void variableLength(std::string& out, std::uint32_t value)
{
    char bytes[5];
    int n = 0;
    do {
        bytes[n++] = char(value & 0x7F);
        value >>= 7;
    } while (value);
    while (n > 1)
        out += char(bytes[--n] | 0x80);
    out += bytes[0];
}

struct Event {
    long long ms;
    /// Within a millisecond: a note that ends comes before the next program change and note.
    int order;
    std::string bytes;
};

std::string track(std::vector<Event> events, const std::string& name, bool withTempo)
{
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.ms != b.ms ? a.ms < b.ms : a.order < b.order; });
    std::string body;
    // Delta 0, meta 3 (track name).
    body += '\0';
    body += "\xFF\x03";
    variableLength(body, std::uint32_t(name.size()));
    body += name;
    if (withTempo) {
        // A million microseconds a quarter note at a thousand ticks a quarter: a tick is a millisecond.
        body += std::string("\0\xFF\x51\x03", 4);
        bigEndian(body, 1000000, 3);
    }
    long long at = 0;
    for (const Event& e : events) {
        variableLength(body, std::uint32_t(std::max(0LL, e.ms - at)));
        at = std::max(at, e.ms);
        body += e.bytes;
    }
    body += std::string("\0\xFF\x2F\0", 4);
    std::string chunk = "MTrk";
    bigEndian(chunk, std::uint32_t(body.size()), 4);
    return chunk + body;
}

} // namespace

void MidiRecording::strike(long long ms, int player, int program, int note)
{
    strikes_.push_back({ms, player, program, note});
}

std::string MidiRecording::fileBytes(int noteMs) const
{
    std::vector<Event> tracks[2];
    // Both players share channel 1, as on the device: a key struck again by either ends
    // the note it still sounded.
    std::map<int, std::size_t> sounding;
    std::vector<long long> ends(strikes_.size());
    for (std::size_t i = 0; i < strikes_.size(); ++i) {
        const Strike& s = strikes_[i];
        ends[i] = s.ms + noteMs;
        const auto earlier = sounding.find(s.note);
        if (earlier != sounding.end() && ends[earlier->second] > s.ms)
            ends[earlier->second] = s.ms;
        sounding[s.note] = i;
    }
    for (std::size_t i = 0; i < strikes_.size(); ++i) {
        const Strike& s = strikes_[i];
        auto& events = tracks[s.player == 2 ? 1 : 0];
        const int key = s.note & 0x7F;
        events.push_back({s.ms, 1, {char(0xC0), char(s.program & 0x7F)}});
        events.push_back({s.ms, 2, {char(0x90), char(key), char(100)}});
        // Struck again in the same millisecond by the other player, the note still begins first.
        events.push_back({ends[i], ends[i] == s.ms ? 3 : 0, {char(0x80), char(key), char(0)}});
    }
    std::string file = "MThd";
    bigEndian(file, 6, 4);
    bigEndian(file, 1, 2);
    bigEndian(file, 2, 2);
    bigEndian(file, 1000, 2);
    file += track(tracks[0], "Player 1", true);
    file += track(tracks[1], "Player 2", false);
    return file;
}
