#include "platform/desktop_midi.h"

#include <alsa/asoundlib.h>
#include <fluidsynth.h>
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>

namespace {

void discardAlsaError(const char*, int, const char*, int, const char*, ...) {}
void discardFluidLog(int, const char*, void*) {}

/// The libraries report every failed probe for a device on stderr; without a sound
/// card that is a screenful. The program says in one line what it does without.
void quietenLibraries()
{
    snd_lib_error_set_handler(discardAlsaError);
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
        fluid_set_log_function(level, discardFluidLog, nullptr);
}

struct ShortMessage {
    int type, channel, data1, data2;
};

/// Channel messages only; a data byte keeps its low seven bits so it can never
/// pass for a status byte.
std::optional<ShortMessage> decode(std::uint32_t message)
{
    const int status = message & 0xFF;
    if (status < 0x80 || status >= 0xF0)
        return std::nullopt;
    return ShortMessage{status & 0xF0, status & 0x0F, int(message >> 8) & 0x7F, int(message >> 16) & 0x7F};
}

} // namespace

// SoftSynth

struct SoftSynth::Engine {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_sequencer_t* sequencer = nullptr;
    fluid_audio_driver_t* audio = nullptr;
    fluid_seq_id_t noteEnds = -1;
    fluid_event_t* event = nullptr;
    int noteMs = 2000;

    // A key struck again before its note's end gets a new strike number; the end that
    // was scheduled for the earlier strike then finds a newer one and leaves it alone.
    std::mutex strikeMutex;
    unsigned strikes[16][128] = {};

    ~Engine()
    {
        // The audio thread renders from the synth and drives the sequencer: stop it first.
        if (audio)
            delete_fluid_audio_driver(audio);
        if (event)
            delete_fluid_event(event);
        if (sequencer)
            delete_fluid_sequencer(sequencer);
        if (synth)
            delete_fluid_synth(synth);
        if (settings)
            delete_fluid_settings(settings);
    }

    static void endNote(unsigned int, fluid_event_t* event, fluid_sequencer_t*, void* data)
    {
        if (fluid_event_get_type(event) != FLUID_SEQ_TIMER)
            return;
        auto* self = static_cast<Engine*>(data);
        const auto tag = reinterpret_cast<std::uintptr_t>(fluid_event_get_data(event));
        const int key = tag & 0x7F, channel = (tag >> 7) & 0x0F;
        const unsigned strike = unsigned(tag >> 11);
        std::lock_guard lock(self->strikeMutex);
        if (self->strikes[channel][key] == strike)
            fluid_synth_noteoff(self->synth, channel, key);
    }

    void noteOn(int channel, int key, int velocity)
    {
        unsigned strike;
        {
            std::lock_guard lock(strikeMutex);
            strike = ++strikes[channel][key];
            fluid_synth_noteon(synth, channel, key, velocity);
        }
        // Outside the lock: the sequencer holds its own while it calls endNote.
        const std::uintptr_t tag = std::uintptr_t(strike) << 11 | std::uintptr_t(channel) << 7 | key;
        fluid_event_timer(event, reinterpret_cast<void*>(tag));
        fluid_sequencer_send_at(sequencer, event, unsigned(noteMs), 0);
    }

    void noteOff(int channel, int key)
    {
        std::lock_guard lock(strikeMutex);
        ++strikes[channel][key];
        fluid_synth_noteoff(synth, channel, key);
    }
};

SoftSynth::SoftSynth(const std::string& soundfont, bool playAudio, int noteMs, int sampleRate) : engine_(new Engine)
{
    quietenLibraries();
    Engine& e = *engine_;
    e.noteMs = noteMs;
    e.settings = new_fluid_settings();
    // The default gain leaves a single note at about -30 dB: hard to hear beside other sound.
    fluid_settings_setnum(e.settings, "synth.gain", 0.5);
    if (sampleRate > 0)
        fluid_settings_setnum(e.settings, "synth.sample-rate", sampleRate);
    e.synth = new_fluid_synth(e.settings);
    std::error_code ignored;
    if (!e.synth || !std::filesystem::is_regular_file(soundfont, ignored)
        || fluid_synth_sfload(e.synth, soundfont.c_str(), 1) == FLUID_FAILED) {
        problem_ = "no General MIDI soundfont at " + soundfont;
        engine_.reset();
        return;
    }

    // The note ends run on the synth's own sample clock, so they fall at the right
    // sample whether an audio driver or render() pulls the sound.
    e.sequencer = new_fluid_sequencer2(0);
    fluid_sequencer_register_fluidsynth(e.sequencer, e.synth);
    e.noteEnds = fluid_sequencer_register_client(e.sequencer, "note ends", &Engine::endNote, &e);
    e.event = new_fluid_event();
    fluid_event_set_source(e.event, -1);
    fluid_event_set_dest(e.event, e.noteEnds);

    if (playAudio) {
        // A driver missing from this build of the library fails like one without a device.
        for (const char* driver : {"pipewire", "pulseaudio", "alsa"}) {
            if (fluid_settings_setstr(e.settings, "audio.driver", driver) != FLUID_OK)
                continue;
            e.audio = new_fluid_audio_driver(e.settings, e.synth);
            if (e.audio)
                break;
        }
        if (!e.audio) {
            problem_ = "no audio output through PipeWire, PulseAudio or ALSA: the built-in synthesizer is silent";
            engine_.reset();
        }
    }
}

SoftSynth::~SoftSynth() = default;

void SoftSynth::send(std::uint32_t message)
{
    const std::optional<ShortMessage> m = decode(message);
    if (!engine_ || !m)
        return;
    switch (m->type) {
    case 0xC0:
        fluid_synth_program_change(engine_->synth, m->channel, m->data1);
        break;
    case 0x90:
        if (m->data2 > 0) {
            engine_->noteOn(m->channel, m->data1, m->data2);
            break;
        }
        [[fallthrough]];
    case 0x80:
        engine_->noteOff(m->channel, m->data1);
        break;
    default:
        break;
    }
}

void SoftSynth::close() { engine_.reset(); }

void SoftSynth::render(float* left, float* right, int frames)
{
    if (!engine_) {
        std::fill(left, left + frames, 0.0f);
        std::fill(right, right + frames, 0.0f);
        return;
    }
    fluid_synth_write_float(engine_->synth, frames, left, 0, 1, right, 0, 1);
}

// SequencerPort

struct SequencerPort::Port {
    std::unique_ptr<RtMidiOut> out;
};

namespace {

/// RtMidi prints its errors to std::cerr before it throws, and an error callback can
/// only be set once the object exists; its constructor's complaint is silenced here.
class MutedCerr {
public:
    MutedCerr() : saved_(std::cerr.rdbuf(sink_.rdbuf())) {}
    ~MutedCerr() { std::cerr.rdbuf(saved_); }

private:
    std::ostringstream sink_;
    std::streambuf* saved_;
};

} // namespace

SequencerPort::SequencerPort(const std::string& name) : port_(new Port)
{
    quietenLibraries();
    try {
        MutedCerr muted;
        port_->out = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, name);
    } catch (const std::exception&) {
        problem_ = "no ALSA sequencer: no MIDI port for external synthesizers";
        port_.reset();
        return;
    }
    bool failed = false;
    port_->out->setErrorCallback(
        [](RtMidiError::Type type, const std::string&, void* flag) {
            if (type != RtMidiError::WARNING && type != RtMidiError::DEBUG_WARNING)
                *static_cast<bool*>(flag) = true;
        },
        &failed);
    port_->out->openVirtualPort(name);
    // Later errors (a send that fails) pass silently, like every MIDI failure here.
    port_->out->setErrorCallback([](RtMidiError::Type, const std::string&, void*) {}, nullptr);
    if (failed) {
        problem_ = "the ALSA sequencer refused a MIDI port: no port for external synthesizers";
        port_.reset();
    }
}

SequencerPort::~SequencerPort() = default;

void SequencerPort::send(std::uint32_t message)
{
    const std::optional<ShortMessage> m = decode(message);
    if (!port_ || !m)
        return;
    const auto status = static_cast<unsigned char>(m->type | m->channel);
    std::vector<unsigned char> bytes{status, static_cast<unsigned char>(m->data1)};
    // A program change and a channel pressure carry one data byte: a second one would
    // be read as a running-status repeat of the message.
    if (m->type != 0xC0 && m->type != 0xD0)
        bytes.push_back(static_cast<unsigned char>(m->data2));
    try {
        port_->out->sendMessage(&bytes);
    } catch (const std::exception&) {
    }
}

void SequencerPort::close()
{
    if (!port_)
        return;
    try {
        port_->out->closePort();
    } catch (const std::exception&) {
    }
    port_.reset();
}

// The desktop output

namespace {

class DesktopMidi : public MidiOutput {
public:
    void add(std::unique_ptr<MidiOutput> part) { parts_.push_back(std::move(part)); }
    void send(std::uint32_t message) override
    {
        for (auto& p : parts_)
            p->send(message);
    }
    void close() override
    {
        for (auto& p : parts_)
            p->close();
    }

private:
    std::vector<std::unique_ptr<MidiOutput>> parts_;
};

void notice(const std::string& problem) { std::fprintf(stderr, "flockwork: %s\n", problem.c_str()); }

} // namespace

std::unique_ptr<MidiOutput> openDesktopMidi()
{
    auto out = std::make_unique<DesktopMidi>();
    auto synth = std::make_unique<SoftSynth>(defaultSoundfont, true);
    if (synth->problem().empty())
        out->add(std::move(synth));
    else
        notice(synth->problem());
    auto port = std::make_unique<SequencerPort>("flockwork");
    if (port->problem().empty())
        out->add(std::move(port));
    else
        notice(port->problem());
    return out;
}

std::function<std::unique_ptr<MidiOutput>(int device)> openMidiOutput =
    [](int device) -> std::unique_ptr<MidiOutput> {
    // Device 0 is the desktop's; there is no other.
    if (device != 0)
        return nullptr;
    return openDesktopMidi();
};
