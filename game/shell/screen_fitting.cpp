/*
 * Fits the view to the screen's proportions in two ways. The camera size is worked out on the
 * first frame and again on a frame where the screen size differs from the one last used. The
 * element layout is interpolated once, on enabling, with a factor k taken from the screen's
 * width-to-height ratio.
 */
#include "shell/screen_fitting.h"

#include <cmath>
#include <string>

#include "platform/object/log.h"
#include "platform/storage/screen_info.h"
#include "text/number_text.h"

namespace zestory {

float CameraResize::OrthographicSize(float gameWidth, float sizeRatio, int width, int height) {
    // A width or height that is not positive gives 0 instead of a division by zero. On 1080 x 1920
    // the result is 1080 / 1080 * 1920 * 0.0031470156, about 6.04.
    if (width <= 0 || height <= 0) return 0;
    return gameWidth / float(width) * float(height) * sizeRatio;
}

void CameraResize::Apply() {
    width_ = zs::ScreenInfo::Width();
    height_ = zs::ScreenInfo::Height();
    orthographicSize = OrthographicSize(gameWidth, sizeRatio, width_, height_);
}

void CameraResize::OnFirstFrame() {
    Apply();
}

void CameraResize::OnFrame() {
    if (zs::ScreenInfo::Width() != width_ || zs::ScreenInfo::Height() != height_) Apply();
}

// At 9:16 (0.5625) this is 0.1875 / 0.2763, about 0.68, which puts the header at -865 + 0.68 *
// 205, about -726.
float SelectCharacterScreenElmntsAdj::K(float ratio) const {
    return std::fabs((biggestScreenRatio - ratio) / (biggestScreenRatio - smallestScreenRatio));
}

void SelectCharacterScreenElmntsAdj::OnEnable() {
    // The flag makes this a one-time step: enabling again, even after a resize, keeps the first
    // layout.
    if (isReposed) return;
    scrRatio = float(zs::ScreenInfo::Width()) / float(zs::ScreenInfo::Height());
    zs::Log::Error("scrRatio: " + FloatText(scrRatio));
    float k = K(scrRatio);
    zs::Log::Error("k: " + FloatText(k));
    auto setY = [&](zs::Handle h, float y) {
        if (zs::Object* o = GetWorld().Get(h)) o->position.y = y;
    };
    // Rounds and header: min lies above max, so they move up with k; the rest down.
    setY(numOfRoundsImgT, maxNumOfRoundsY + k * std::fabs(maxNumOfRoundsY - minNumOfRoundsY));
    setY(headerTxtT, maxHeaderY + k * std::fabs(maxHeaderY - minHeaderY));
    if (zs::Object* header = GetWorld().Get(headerTxtT)) {
        float s = maxHeaderScale + k * std::fabs(maxHeaderScale - minHeaderScale);
        header->scale = {s, s};
    }
    setY(fightButtonT, maxFightButtonY - k * std::fabs(maxFightButtonY - minFightButtonY));
    setY(selectedTypeT, maxSelectedTypeY - k * std::fabs(maxSelectedTypeY - minSelectedTypeY));
    setY(gridT, maxGridY - k * std::fabs(maxGridY - minGridY));
    float points = maxPointsY - k * std::fabs(maxPointsY - minPointsY);
    setY(pointsT, points);
    setY(pointsCalcExplanBtnT, points);
    setY(pointsCalcPopupT,
         maxPointsCalcPopupY - k * std::fabs(maxPointsCalcPopupY - minPointsCalcPopupY));
    isReposed = true;
}

}  // namespace zestory
