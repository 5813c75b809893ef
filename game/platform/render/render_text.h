#pragma once
// Text through SDL_ttf: the game's two faces (DejaVu Sans regular and bold),
// opened once per pixel size and kept for the process.
#include <SDL.h>
#include <SDL_ttf.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "platform/media/texture.h"
#include "platform/object/math.h"

namespace zs {

class Fonts {
  public:
    static Fonts& Get();
    // The face at a pixel size (clamped to 4..512); nullptr when its file is
    // missing, which is logged once.
    TTF_Font* Open(int pixelSize, bool bold);
    // White anti-aliased text with straight alpha, wrapped at `wrapWidth` pixels
    // when above 0. The caller frees the surface; nullptr for empty text or a failure.
    SDL_Surface* RenderWhite(std::string_view utf8, int pixelSize, bool bold, int wrapWidth = 0);
    // Width and height of one line of text in pixels.
    bool Measure(std::string_view utf8, int pixelSize, bool bold, int* w, int* h);

    static const char* RegularPath();
    static const char* BoldPath();

    ~Fonts();

  private:
    Fonts();
    std::map<std::pair<int, bool>, TTF_Font*> fonts_;
    bool ok_ = false;
    bool warned_ = false;
};

// How many bytes of `utf8` are worth laying out in a box of `boxW` x `boxH` pixels at
// `pixelSize`: as many characters as fill the box twice over in each direction at the
// narrowest glyph (a text that shrinks to fit is still read), ending on a character
// boundary. The rest could not be seen, so a text of any length costs its box's worth.
size_t VisibleTextBytes(std::string_view utf8, int pixelSize, float boxW, float boxH);

// Text drawn into a CPU texture in one colour, for art that bakes words in.
// An empty texture when the text cannot be drawn.
Texture RasterizeText(std::string_view utf8, int pixelSize, bool bold, Color color);

}  // namespace zs
