// Writes a generated MIDI song of about SIZE bytes to standard output, for
// measuring --from midi on files of any size.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "midisong.h"

int main(int argc, char** argv)
{
    char* end = nullptr;
    const unsigned long long size = argc == 2 ? std::strtoull(argv[1], &end, 10) : 0;
    if (argc != 2 || *end != '\0' || end == argv[1]) {
        std::fputs("usage: midi_gen SIZE_BYTES\n", stderr);
        return 2;
    }
    const std::string song = tavrena::bench::makeMidiSong(size);
    return std::fwrite(song.data(), 1, song.size(), stdout) == song.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
