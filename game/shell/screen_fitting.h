#pragma once
// Screen fitting.
//
// CameraResize: the camera's orthographic size that maps the design width of
// 1080 units onto the screen's width. The window is resizable, so it is worked
// out again whenever the screen's size changes; the renderer's canvas fit follows
// the window the same way (the whole 1080 x 1920 canvas stays visible, with bands
// on the sides of a landscape window).
//
// SelectCharacterScreenElmntsAdj: moves a screen's elements vertically (and
// scales its header) between a layout for the tallest screens (9:19) and one for
// the widest (3:4). No screen of this game has those elements, so it is attached
// to none; the scene data of such a screen would add it.
#include "platform/object/world.h"

namespace zestory {

class CameraResize : public zs::Component {
    ZS_COMPONENT(CameraResize)
  public:
    float gameWidth = 1080;
    float sizeRatio = 0.0031470156f;
    float orthographicSize = 0;  // what the camera is set to

    static float OrthographicSize(float gameWidth, float sizeRatio, int width, int height);
    void OnFirstFrame() override;
    void OnFrame() override;  // again after a resize

  private:
    void Apply();
    int width_ = 0, height_ = 0;
};

class SelectCharacterScreenElmntsAdj : public zs::Component {
    ZS_COMPONENT(SelectCharacterScreenElmntsAdj)
  public:
    float smallestScreenRatio = 0.4736842f;
    float biggestScreenRatio = 0.75f;
    zs::Handle numOfRoundsImgT, headerTxtT, fightButtonT, selectedTypeT, gridT, pointsT,
        pointsCalcExplanBtnT, pointsCalcPopupT;
    float scrRatio = 0;
    float minNumOfRoundsY = -278, maxNumOfRoundsY = -695;
    float minHeaderY = -660, maxHeaderY = -865;
    float minHeaderScale = 1, maxHeaderScale = 0.68f;
    float minFightButtonY = 256, maxFightButtonY = 679;
    float minSelectedTypeY = -733, maxSelectedTypeY = -531;
    float minGridY = 226, maxGridY = 250;
    float minPointsY = -396, maxPointsY = -204;
    float minPointsCalcPopupY = 0, maxPointsCalcPopupY = 194;
    bool isReposed = false;

    // 0 on the widest layout's ratio, 1 on the tallest's; not limited.
    float K(float ratio) const;
    void OnEnable() override;
};

}  // namespace zestory
