// The reading side of formats_bench.sh: writes melody files of about the size
// asked for (the writers pass on 64 KiB at a time) in the ringtone and Siemens
// formats, and reads such a file as the command line
// would, in 64 KiB blocks, so that the script can time it against cat.
//
//   formats_bench write rtttl|rtttl-one-line|siemens SIZE_BYTES > FILE
//   formats_bench read rtttl|siemens FILE
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "melody.h"
#include "tavrena/melody.h"
#include "tavrena/rtttl.h"
#include "tavrena/siemens.h"
#include "wholertttl.h"

namespace {

using namespace tavrena;

// Adds up the bytes the writers hand over, which write() compares with the size asked for. Text a
// writer still holds back is not in the sum, so the output can run past that size.
struct StdoutSink final : ByteSink {
    void write(std::string_view bytes) override
    {
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        written += bytes.size();
    }
    std::size_t written = 0;
};

// The notes of one generated line of composer tokens.
std::vector<Note> notesOfLine(bench::MelodyWriter& writer)
{
    std::string line;
    // With an empty line break the last token ends where the string does; at then becomes size() +
    // 1 and the loop stops.
    writer.appendLine(line, "");
    std::vector<Note> notes;
    for (std::size_t at = 0; at < line.size();) {
        std::size_t end = line.find(' ', at);
        if (end == std::string::npos)
            end = line.size();
        // A token that parseNote() gives no note for is left out.
        if (const std::optional<Note> n = parseNote(std::string_view(line).substr(at, end - at)))
            notes.push_back(*n);
        at = end + 1;
    }
    return notes;
}

// Adds whole generated lines until the sink has received at least size bytes. An unknown format
// returns 2 before anything is written, and main() then prints the usage.
int write(std::string_view format, std::size_t size)
{
    bench::MelodyWriter writer;
    StdoutSink out;
    if (format == "siemens") {
        SiemensWriter siemens(out);
        while (out.written < size)
            for (const Note n : notesOfLine(writer))
                siemens.note(n);
        siemens.finish();
    } else if (format == "rtttl") {
        // Each generated line, 55 to 65 tokens, becomes a tune of its own with a numbered name.
        for (int tune = 1; out.written < size; ++tune)
            writeRtttl(out, "Tune " + std::to_string(tune), 140, notesOfLine(writer));
    } else if (format == "rtttl-one-line") {
        RtttlDefaults defaults;
        // The writer takes its defaults when it is constructed, before any note of the tune
        // exists, so they are counted from this one sample note.
        defaults.count(Note{0, 16});
        RtttlWriter rtttl(out, "One line", 140, defaults);
        while (out.written < size)
            for (const Note n : notesOfLine(writer))
                rtttl.note(n);
        rtttl.finish();
    } else {
        return 2;
    }
    return 0;
}

struct Count final : MelodyHandler {
    void note(Note) override { ++notes; }
    void error(std::size_t, std::size_t, std::string_view) override { ++errors; }
    std::size_t notes = 0;
    std::size_t errors = 0;
};

// The handler only counts, so the time goes to reading and parsing. A block can end in the middle
// of a note; one reader therefore gets all blocks in order, and finish() follows the last.
template <class Reader>
int read(int fd)
{
    Count count;
    Reader reader(count);
    std::vector<char> buffer(std::size_t{1} << 16);
    // The leading :: picks the system call, which this function's own name would otherwise hide.
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;)
        reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    reader.finish();
    std::printf("%zu notes, %zu errors\n", count.notes, count.errors);
    return count.errors == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string_view usage = "usage: formats_bench write rtttl|rtttl-one-line|siemens SIZE_BYTES\n"
                                   "       formats_bench read rtttl|siemens FILE\n";
    if (argc == 4 && std::string_view(argv[1]) == "write") {
        char* end = nullptr;
        const unsigned long long size = std::strtoull(argv[3], &end, 10);
        // end == argv[3] means no digits were found, and a character left at end means trailing
        // text such as "64k"; both lead to the usage.
        if (*end == '\0' && end != argv[3] && write(argv[2], size) == 0)
            return 0;
    } else if (argc == 4 && std::string_view(argv[1]) == "read") {
        const std::string_view format = argv[2];
        const int fd = ::open(argv[3], O_RDONLY);
        if (fd < 0) {
            std::perror(argv[3]);
            return 2;
        }
        // -1 marks an unknown format and falls through to the usage, while 0 and 1 from read()
        // become the exit status.
        const int status = format == "rtttl" ? read<RtttlReader>(fd) : format == "siemens" ? read<SiemensReader>(fd) : -1;
        ::close(fd);
        if (status >= 0)
            return status;
    }
    std::fputs(usage.data(), stderr);
    return 2;
}
