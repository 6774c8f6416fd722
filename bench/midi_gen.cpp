// Writes a generated MIDI file of about SIZE bytes to standard output, for
// measuring --from midi on files of any size: a song of four tracks, or with
// --line one voice that is all tune.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "midisong.h"

int main(int argc, char** argv)
{
    const bool line = argc == 3 && std::string_view(argv[1]) == "--line";
    const char* size = argv[argc - 1];
    char* end = nullptr;
    const unsigned long long bytes = argc == 2 || line ? std::strtoull(size, &end, 10) : 0;
    if (end == nullptr || *end != '\0' || end == size) {
        std::fputs("usage: midi_gen [--line] SIZE_BYTES\n", stderr);
        return 2;
    }
    const std::string file = line ? tavrena::bench::makeMidiLine(bytes) : tavrena::bench::makeMidiSong(bytes);
    return std::fwrite(file.data(), 1, file.size(), stdout) == file.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
