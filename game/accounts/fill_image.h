#pragma once
// A horizontal fill for a bar: the object keeps its left edge and shows `fill`
// (0..1) of its full width. The loading bar of the sign-in screen is one.
#include <algorithm>

#include "platform/object/world.h"

namespace zestory {

class FillImage : public zs::Component {
    ZS_COMPONENT(FillImage)
  public:
    float fullWidth = 0;  // taken from the object's size when first set
    float left = 0;       // its left edge, relative to its parent
    float fill() const { return fill_; }
    void SetFill(float f) {
        zs::Object& o = GetObject();
        if (fullWidth <= 0) {
            fullWidth = o.size.x;
            left = o.position.x - o.size.x / 2;
        }
        fill_ = std::clamp(f, 0.0f, 1.0f);
        o.size.x = fullWidth * fill_;
        o.position.x = left + o.size.x / 2;
    }

  private:
    float fill_ = 1;
};

}  // namespace zestory
