// Bitmap-font display lists for the overlay text, shared by every platform.
#pragma once

#include <string>

namespace dravik {

// Resolves `face` through fontconfig (a metric-compatible substitute when it is absent), renders
// glyphs first .. first+count-1 in bold at `height` pixels and compiles each into a display list
// listBase + (glyph - first) that draws it with glBitmap and advances the raster position.
// Needs a current GL context. Returns false when no font could be loaded.
bool buildBitmapFontLists(const std::string& face, int height, int first, int count,
                          unsigned listBase);

}  // namespace dravik
