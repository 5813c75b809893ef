#pragma once
// What the game's pictures share as they are painted in code: new textures, stamping one
// picture on another, a glint's corners; and the symbols and icons, painted one at a time.
#include <vector>

#include "platform/media/texture.h"
#include "platform/object/math.h"
#include "scenes/art.h"

namespace zestory::art_paint {

zs::TexturePtr NewTexture(int w, int h, const char* name);
// Draws `src` over `dst` with its top-left corner at (x, y).
void Stamp(zs::Texture& dst, const zs::Texture& src, int x, int y);
// The same with its centre at (cx, cy).
void StampCentred(zs::Texture& dst, const zs::Texture& src, float cx, float cy);
// The corners of a four-pointed glint of radius `r`.
std::vector<zs::Vec2> SparkleCorners(float cx, float cy, float r);

// One symbol or icon, glossy, in a texture of its own (art_symbols.cpp).
zs::TexturePtr DrawSymbol(Symbol s);
zs::TexturePtr DrawIcon(Icon i);

}  // namespace zestory::art_paint
