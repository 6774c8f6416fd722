/*
 * Builds a fontconfig configuration in steps and makes it current, leaving the work to FcInit() if
 * a step fails.
 */
#include "fontconfiguration.h"

namespace tavrena {

namespace {

bool namesCacheFolder(FcConfig* config)
{
    FcStrList* folders = FcConfigGetCacheDirs(config);
    if (folders == nullptr)
        return false;
    // The first entry settles it: null here means an empty list.
    const bool any = FcStrListNext(folders) != nullptr;
    FcStrListDone(folders);
    return any;
}

} // namespace

FcConfig* loadFontConfiguration()
{
    FcConfig* config = FcConfigCreate();
    if (config == nullptr)
        return nullptr;
    // Parsing comes first, since it supplies the cache and font folders; FcTrue makes a missing
    // file a failure.
    if (FcConfigParseAndLoad(config, nullptr, FcTrue) && namesCacheFolder(config) && FcConfigBuildFonts(config))
        return config;
    FcConfigDestroy(config);
    return nullptr;
}

void startFontConfiguration()
{
    if (FcConfig* config = loadFontConfiguration()) {
        // The current configuration holds a reference of its own.
        const bool current = FcConfigSetCurrent(config);
        FcConfigDestroy(config);
        if (current)
            return;
    }
    FcInit();
}

} // namespace tavrena
