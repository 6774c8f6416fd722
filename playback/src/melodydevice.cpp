#include "tavrena/melodydevice.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tavrena {

MelodyDevice::MelodyDevice(const QByteArray& text, qint64 tailSamples, int tempo, QObject* parent)
    : QIODevice(parent),
      text_(text),
      notes_(std::string_view(text_.constData(), static_cast<std::size_t>(text_.size()))),
      sound_(notes_, tempo),
      tail_(tailSamples)
{
}

qint64 MelodyDevice::readData(char* data, qint64 maxSize)
{
    // Rendered apart and copied, since data need not be aligned for samples.
    std::array<std::int16_t, 1024> block;
    qint64 done = 0;
    while (tail_ > 0 && maxSize - done >= 2) {
        const auto room = static_cast<std::size_t>(std::min<qint64>((maxSize - done) / 2, block.size()));
        // The sound gives fewer samples than asked only once the melody is
        // over, and none after; the tail's silence fills the rest.
        std::size_t got = sound_.read(std::span(block.data(), room));
        const auto silence = static_cast<std::size_t>(std::min<qint64>(tail_, static_cast<qint64>(room - got)));
        std::fill_n(block.begin() + static_cast<std::ptrdiff_t>(got), silence, std::int16_t{0});
        if (got < room)
            tail_ -= static_cast<qint64>(silence);
        got += silence;
        std::memcpy(data + done, block.data(), 2 * got);
        done += static_cast<qint64>(2 * got);
    }
    if (done > 0 && !sounding_) {
        sounding_ = true;
        emit sounding();
    }
    return done;
}

} // namespace tavrena
