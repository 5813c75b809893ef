#pragma once
// A blur of what is already drawn under an object: when the renderer reaches an
// object carrying an active BackdropBlur, it reads back the output under the
// object's rectangle, softens it with `passes` separable box blurs (pass i with a
// radius of `radius` x (i + 1) design units; two or more passes come close to a
// Gaussian) and puts it back before drawing the object itself (a tint over the blur,
// or nothing when its Image is clear). Works the same on the window and offscreen.
// A blur of two pixels or more runs at half the size each way and is brought back
// bilinearly: a quarter of the work, and no visible difference at that softness.
#include <SDL.h>

#include <cstdint>
#include <vector>

#include "platform/object/world.h"

namespace zs {

class BackdropBlur : public Component {
    ZS_COMPONENT(BackdropBlur)
  public:
    float radius = 0;  // design units; 0: nothing is blurred
    int passes = 2;
    bool Active() const { return radius > 0 && passes > 0; }
};

// Softens `w` x `h` pixels (ARGB, `pitch` pixels a row) in place with one box blur of
// `radius` pixels each way (at most kMaxRadius), along rows and then along columns;
// edges repeat their pixel. The result is opaque.
inline constexpr int kMaxRadius = 120;
void BoxBlur(uint32_t* pixels, int w, int h, int pitch, int radius, std::vector<uint32_t>& work);

// The renderer's side: the pixels read back and the texture they go back through.
class BackdropBlurPass {
  public:
    ~BackdropBlurPass();
    // Blurs `area` of the current output of `r` (pixels, already within the output)
    // with `passes` box blurs of `radiusPx` x (i + 1) pixels.
    void Apply(SDL_Renderer* r, const SDL_Rect& area, float radiusPx, int passes);

  private:
    SDL_Texture* tex_ = nullptr;
    SDL_Renderer* owner_ = nullptr;
    int texW_ = 0, texH_ = 0;
    std::vector<uint32_t> pixels_, small_, work_;
};

}  // namespace zs
