// PLACEHOLDER: replaced by its owner.
#include "platform/bitmap_font.h"
namespace dravik {
bool buildBitmapFontLists(const std::string&, int, int, int, unsigned) { return false; }
}  // namespace dravik
