#include "wholertttl.h"

namespace tavrena {

void writeRtttl(ByteSink& sink, std::string_view name, int tempo, std::span<const Note> notes,
                const RtttlWriterOptions& options)
{
    RtttlDefaults defaults;
    for (const Note n : notes)
        defaults.count(n);
    RtttlWriter writer(sink, name, tempo, defaults, options);
    for (const Note n : notes)
        writer.note(n);
    writer.finish();
}

} // namespace tavrena
