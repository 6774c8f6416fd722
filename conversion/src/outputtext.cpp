/*
 * Moves the text into a new array, at least doubling the capacity so that many small appends cause
 * few copies.
 */
#include "tavrena/outputtext.h"

#include <algorithm>

namespace tavrena {

void OutputText::grow(std::size_t n)
{
    const std::size_t wanted = std::max({size_ + n, capacity_ * 2, std::size_t{256}});
    auto bigger = std::make_unique_for_overwrite<char[]>(wanted);
    if (size_ > 0)
        std::memcpy(bigger.get(), data_.get(), size_);
    data_ = std::move(bigger);
    capacity_ = wanted;
}

} // namespace tavrena
