#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

/// A MIDI output taking short messages as one value: status in the low byte, then
/// data 1 and data 2. A device ignores what it is sent after its close.
struct MidiOutput {
    virtual void send(std::uint32_t message) = 0;
    virtual void close() = 0;
    virtual ~MidiOutput() = default;
};

/// Keeps the four bytes of every message in the order they were sent, also after a
/// close, so a test sees everything the program hands over.
struct RecordingMidiOutput : MidiOutput {
    void send(std::uint32_t message) override
    {
        messages.push_back({std::uint8_t(message), std::uint8_t(message >> 8), std::uint8_t(message >> 16),
                            std::uint8_t(message >> 24)});
    }
    void close() override { ++closeCount; }
    std::vector<std::array<std::uint8_t, 4>> messages;
    int closeCount = 0;
};

/// Opens MIDI output `device`. The program's default plays on the desktop;
/// tests put a recording output in its place.
extern std::function<std::unique_ptr<MidiOutput>(int device)> openMidiOutput;
