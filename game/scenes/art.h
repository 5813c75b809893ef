#pragma once
// The game's own art and sounds, drawn in code at start (no image or sound files):
// ticket faces with a colour theme per catalogue position, symbols, lottery balls,
// icons, the scratch overlay, the brush, backgrounds and the five sounds.
// Everything is made on first use and kept for the process.
#include <array>
#include <functional>
#include <string>

#include "platform/media/texture.h"
#include "platform/object/math.h"
#include "platform/widgets/widgets.h"

namespace zestory {

// Colours of one ticket type.
struct TicketTheme {
    const char* title;      // the name printed on the ticket
    zs::Color top, bottom;  // face gradient
    zs::Color accent;       // title band, prize highlights
    zs::Color ink;          // text on the face
    zs::Color panel;        // the area under the overlay
};

// A picture of `width` x `height` named `name`, painted by `paint` when it is first drawn:
// art for a screen the session may never show (only the renderer reads its pixels).
zs::Sprite PaintedWhenDrawn(int width, int height, std::string name,
                            std::function<zs::Sprite()> paint);

enum class Symbol { Star, Clover, Diamond, Bell, Coin, Seven, Cherry, Heart, Count };
enum class Icon { Coin, Dollar, Ticket, Lock, Back, Close, Info, Check, Count };

class Art {
  public:
    static Art& Get();

    // Catalogue positions 1..12 (clamped).
    static const TicketTheme& Theme(int position);
    const zs::Sprite& TicketFace(int position);
    // The lobby's button of a ticket type: a square face with its winning symbol.
    const zs::Sprite& TicketThumb(int position);
    // The free special ticket's face and colours.
    const zs::Sprite& SpecialTicketFace();
    static const TicketTheme& SpecialTheme();
    // A face in the colours of a ticket outside the catalogue (the social tickets),
    // drawn once per `key`.
    const zs::Sprite& FaceFor(const TicketTheme& theme, const std::string& key);
    // The four symbols a ticket of this position shows; the first is its winning one.
    std::array<zs::Sprite, 4> TicketSymbols(int position);
    // The name of a ticket's winning symbol as the card's rules line says it ("STAR").
    static const char* WinningSymbolName(int position);
    const zs::Sprite& SymbolSprite(Symbol s);
    const zs::Sprite& IconSprite(Icon i);
    // A lottery ball in one of five colours (index taken modulo 5).
    const zs::Sprite& Ball(int colour);
    // The silver covering with its pattern and "SCRATCH HERE", at a pixel size.
    zs::TexturePtr Overlay(int width, int height);
    // The erase stamp: a soft round alpha of `diameter` pixels.
    zs::TexturePtr Brush(int diameter = 56);
    const zs::Sprite& Background();  // the scenes' backdrop
    const zs::Sprite& Sunburst();    // rays behind a win
    const zs::Sprite& Sparkle();     // a four-pointed glint

    zs::SoundClipPtr scratchLoop, win, lose, click, close;

  private:
    Art();
};

}  // namespace zestory
