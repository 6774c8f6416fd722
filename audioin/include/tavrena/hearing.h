#pragma once

#include <cstddef>

#include "tavrena/rhythm.h"

// What sound input listens for, stage by stage, in terms of the sound: the
// defaults are tuned on renderings of real melodies, and a benchmark may
// change any of them without rebuilding. A frame is 5 ms of sound.
namespace tavrena {

// Which frames carry the tune.
struct VoicingParameters {
    // Frames more than this many dB below the loud part of the recording
    // (its 95th percentile) are silence: breath, echo, the room.
    double quietRange = 35;
    // Frames below this level (dB of full scale) are silence however quiet the whole.
    double silentLevel = -75;
    // A frame an octave or a twelfth off the median of the frames this far
    // either side is a slip of the tracker, put back.
    std::size_t slipReach = 20;
    // A dropout of at most this many frames inside a steady note is bridged
    // when the pitch either side is within bridgeStep semitones and the level
    // in it stays within bridgeDip dB of the quieter side.
    std::size_t bridgeFrames = 8;
    double bridgeStep = 0.6;
    double bridgeDip = 5;
};

// Where one note ends and the next begins.
struct NoteParameters {
    // A change of pitch by this many semitones, held for heldFrames, starts a new note.
    double pitchStep = 0.6;
    std::size_t heldFrames = 6;
    // That note starts where the glide to it first leaves the old pitch by
    // glideStart semitones, at most glideFrames before the change is held.
    double glideStart = 0.15;
    std::size_t glideFrames = 10;
    // A repeated note: the level dips this many dB below the loudest within
    // dipReach frames either side; broadDipDepth for the level smoothed over
    // nine frames; shallowDipDepth where the tone also turns breathy.
    double dipDepth = 5;
    std::size_t dipReach = 6;
    double broadDipDepth = 5;
    double shallowDipDepth = 4;
    // A breath: the aperiodicity rises this far above its median over the
    // breathFrames before the dip.
    std::size_t breathFrames = 50;
    double breathRise = 0.06;
    // A voice's attack settles over this many frames: no restart is found in it.
    std::size_t settleFrames = 24;
    // A new attack at the same pitch: the smoothed level swells this many dB
    // within swellFrames.
    double swell = 5.0;
    std::size_t swellFrames = 10;
    // A restart in the spectrum: a change of at least restartLeast, the
    // largest within restartPeak frames, restartAbove times any other within
    // restartAround, and restartOverUsual times the median within
    // restartUsual; it shows restartLead frames after the note starts, and
    // a burst more aperiodic than restartNoise (a click) is none.
    double restartLeast = 0.15;
    std::size_t restartPeak = 7;
    double restartAbove = 1.5;
    std::size_t restartAround = 30;
    double restartOverUsual = 2;
    std::size_t restartUsual = 50;
    std::size_t restartLead = 4;
    double restartNoise = 0.3;
    // A note's tail this many dB below its body is release or echo.
    double tailDrop = 9;
    // Notes shorter than this many frames are clicks or the rest of a glide.
    std::size_t shortestFrames = 8;
    // Notes this many dB below the loudest note are echo or noise.
    double faintNote = 25;
    // A note echoDrop dB quieter than the one before, starting within
    // echoGap frames of its end, is the room's echo of it.
    double echoDrop = 12;
    std::size_t echoGap = 40;
    // A note shorter than this share of a sixteenth at the tempo is part of
    // a neighbour: of the same pitch, or one it touches (a gap under
    // `touching` seconds) within slideStep semitones, as a scoop or a slide.
    double shortestShare = 0.6;
    double touching = 0.03;
    double slideStep = 2.5;
};

// How a pitch heard becomes a composer note.
struct NamingParameters {
    // The tuning is read from the first tuningNotes notes, then follows a
    // voice that drifts sharp or flat by this share of each note's offset.
    std::size_t tuningNotes = 8;
    double tuningFollow = 0.3;
    // Octave shifts that put within this share of the best note time into
    // c1 to b3 count as good as the best, so a note or two heard an octave
    // off does not move the whole tune.
    double shiftTolerance = 0.05;
};

struct HearingParameters {
    VoicingParameters voicing;
    NoteParameters notes;
    NamingParameters naming;
    rhythm::Parameters rhythm;
};

} // namespace tavrena
