/*
 * Turns sound samples into a written tune plus the list of notes as heard. Samples arrive in
 * pieces through a Transcriber, whose pitch tracker lives from one add to the next until finish,
 * or all at once through transcribe. Both routes check tempo and transposition, then pass pitch
 * frames down one chain that cleans them, cuts notes, absorbs short ones, names them and writes
 * the rhythm.
 */
#include "tavrena/transcribe.h"

#include "pitch.h"
#include "stages.h"
#include "tavrena/melody.h"
#include "tavrena/rhythm.h"

#include <cstddef>
#include <memory>
#include <utility>

namespace tavrena {

using audioin::Frame;
using audioin::kHop;
using audioin::Segment;
using audioin::TimedPitch;

namespace {

// Tempo 0 asks for the tempo to be found.
void checkArguments(int tempo, int transpose)
{
    if (tempo != 0)
        checkTempo(tempo);
    checkTranspose(transpose);
}

// names is either empty, for a pass that only wants the tempo and gives each note semitone 0, or
// holds one entry per note.
std::vector<rhythm::TimedNote> timed(const std::vector<TimedPitch>& notes, const std::vector<int>& names)
{
    std::vector<rhythm::TimedNote> out;
    out.reserve(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i)
        out.push_back({notes[i].onset, notes[i].onset + notes[i].seconds, names.empty() ? 0 : names[i], 1.0});
    return out;
}

HeardMelody hear(std::vector<Frame> frames, int tempo, int transpose, const HearingParameters& p)
{
    audioin::cleanFrames(frames, p.voicing);
    // Segments hold indexes into frames, so frames must keep its size and order until the times
    // are read below.
    const std::vector<Segment> segments = audioin::findNotes(frames, p.notes);

    HeardMelody heard;
    heard.tempoEstimated = tempo == 0;
    if (segments.empty()) {
        heard.tune.tempo = tempo == 0 ? kDefaultTempo : tempo;
        return heard;
    }

    std::vector<TimedPitch> notes;
    for (const Segment& s : segments) {
        // A note spans from one hop before its first frame's time to half a hop after its last, so
        // a single frame still lasts 1.5 hops.
        const double onset = frames[s.first].time - kHop;
        notes.push_back({onset, frames[s.last].time + kHop / 2 - onset, s.pitch});
    }
    // Notes cut from their neighbours are judged against the tempo's
    // sixteenths, so an unknown tempo is found first, and again once they
    // are handed back.
    double start = tempo;
    if (tempo == 0) {
        start = rhythm::write(timed(notes, {}), 0, p.rhythm).tune.tempo;
        audioin::absorbShortNotes(notes, start, p.notes);
        start = rhythm::write(timed(notes, {}), 0, p.rhythm).tune.tempo;
    }
    audioin::absorbShortNotes(notes, start, p.notes);
    // Naming waits until absorption is done, because names[i] is paired with notes[i] from here
    // on.
    const std::vector<int> names = audioin::nameNotes(notes, transpose, p.naming);
    // Takes tempo, not start: a 0 is passed on, so the tempo is estimated afresh from the named
    // notes.
    heard.tune = rhythm::write(timed(notes, names), tempo, p.rhythm).tune;
    for (std::size_t i = 0; i < notes.size(); ++i)
        heard.heard.push_back({notes[i].onset, notes[i].seconds, names[i]});
    return heard;
}

} // namespace

struct Transcriber::State {
    State(double sampleRate, const HearingParameters& p) : pitch(sampleRate), parameters(p) {}
    audioin::PitchTracker pitch;
    HearingParameters parameters;
};

Transcriber::Transcriber(double sampleRate, const HearingParameters& parameters)
    : state_(std::make_unique<State>(sampleRate, parameters))
{
}

Transcriber::~Transcriber() = default;

void Transcriber::add(std::span<const float> samples)
{
    state_->pitch.add(samples);
}

HeardMelody Transcriber::finish(int tempo, int transpose)
{
    checkArguments(tempo, transpose);
    return hear(state_->pitch.finish(), tempo, transpose, state_->parameters);
}

HeardMelody transcribe(std::span<const float> samples, double sampleRate, int tempo, int transpose,
                       const HearingParameters& parameters)
{
    checkArguments(tempo, transpose);
    return hear(audioin::trackPitch(samples, sampleRate), tempo, transpose, parameters);
}

} // namespace tavrena
