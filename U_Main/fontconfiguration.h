#pragma once

#include <fontconfig/fontconfig.h>

namespace tavrena {

// The system's font configuration, loaded as fontconfig's own
// FcInitLoadConfigAndFonts() loads it, less one step: that also reads every
// file in fontconfig's template folder, active or not, only to keep their
// descriptions for tools that list them, which is a third of its work and of
// no use to a program that draws text. The configuration in force, the fonts
// and the caches are the same.
//
// Null when it cannot be loaded that way (no configuration file, or one that
// names no cache folder): fontconfig's own start-up has the fallbacks and
// warnings for those. The caller owns the returned reference.
FcConfig* loadFontConfiguration();

// Makes fontconfig's current configuration the one loadFontConfiguration()
// loads, or, failing that, loads it with FcInit(). Meant for the start of the
// program, before anything has used fontconfig: a configuration already
// current is replaced.
void startFontConfiguration();

} // namespace tavrena
