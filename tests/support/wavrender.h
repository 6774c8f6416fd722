#pragma once

#include <string>
#include <string_view>

namespace tavrena::test {

// The WAV file of a composer melody at tempo, as MelodyRenderer writes it:
// what tavrena-convert --wav must give. Tokens that are not notes are left out.
std::string render(std::string_view melody, int tempo);

} // namespace tavrena::test
