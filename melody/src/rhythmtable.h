#pragma once

// What real melodies do, learned from ringtones by tools/rhythm_table.py:
// costs, that is negative natural logarithms of probabilities.
namespace tavrena::rhythm {

// Places are counted in 64ths within half a bar of four quarters.
constexpr int kCycle = 32;
// The composer lengths in 64ths, in this order: 32 32. 16 16. ... 1 1.
constexpr int kLengths = 12;
constexpr int kLengthValues[kLengths] = {2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96};

// Each length, for a note that starts at each place.
extern const double kLengthCost[kCycle][kLengths];
// A note followed by no pause [0], or by one [1] (the tune's last note left out).
extern const double kPauseAfterCost[2];
// A pause token followed by a note [0], or by another pause token [1].
extern const double kPausePartCost[2];
// A pause's length, to the nearest composer length.
extern const double kPauseLengthCost[kLengths];
// The tunes' tempos: the mean and spread of log2 of quarter notes a minute.
extern const double kTempoMeanOctaves;
extern const double kTempoSpreadOctaves;

} // namespace tavrena::rhythm
