/*
 * Holds one width and height pair, replaced only together: Set(800, 0) changes neither side.
 */
#include "platform/storage/screen_info.h"

namespace zs {
namespace {
int gWidth = 1080, gHeight = 1920;
}

int ScreenInfo::Width() {
    return gWidth;
}
int ScreenInfo::Height() {
    return gHeight;
}
void ScreenInfo::Set(int width, int height) {
    if (width > 0 && height > 0) gWidth = width, gHeight = height;
}

}  // namespace zs
