#pragma once
// The game's looks by kind of element: a button, a panel, a tile on a card, a
// winning highlight, a balance, a title. A builder picks the kind where it makes the
// element; the look paints it (faces, colours, fonts, shadows) and never moves,
// resizes or reorders anything: placing and sizing is the builder's alone.
#include "platform/object/math.h"
#include "platform/object/world.h"
#include "platform/widgets/widgets.h"
#include "scenes/art.h"

namespace zestory::theme {

// The palette: warm gold for actions, candy pink for the lottery, green for gains
// and yes, deep violet panels on a night-sky backdrop.
// Faces are vertical gradients from a top to a bottom colour.
inline constexpr zs::Color kWhite{255, 255, 255, 255};
inline constexpr zs::Color kCoinInk{255, 214, 80, 255};
inline constexpr zs::Color kDollarInk{140, 240, 150, 255};
inline constexpr zs::Color kGoldTop{255, 220, 96, 255}, kGoldBottom{255, 150, 28, 255};
inline constexpr zs::Color kGoldInk{96, 46, 0, 255};
inline constexpr zs::Color kPinkTop{255, 108, 176, 255}, kPinkBottom{218, 38, 112, 255};
inline constexpr zs::Color kGreenTop{124, 226, 124, 255}, kGreenBottom{30, 152, 78, 255};
inline constexpr zs::Color kGreyTop{240, 236, 250, 255}, kGreyBottom{200, 192, 222, 255};
inline constexpr zs::Color kGreyInk{64, 44, 104, 255};
inline constexpr zs::Color kPanelTop{100, 64, 190, 255}, kPanelBottom{54, 30, 122, 255};
inline constexpr zs::Color kDim{12, 6, 30, 200};

enum class ButtonKind {
    Action,   // gold: the usual button
    Yes,      // green: accepting an offer, rating, taking free tickets
    No,       // grey: declining, closing a table
    Lottery,  // pink: the way to the lottery
};
// A rounded face with a vertical gradient, a soft shadow and bold captions (every
// label under the button, no larger than 42 % of its height).
void Button(zs::Object& button, ButtonKind kind = ButtonKind::Action);
// A round gold button showing `icon` on its child `iconChild` (placed by the builder).
void IconButton(zs::Object& button, zs::Object& iconChild, Icon icon);

// A button that is a picture (a lobby ticket), with a shadow under it.
void PictureButton(zs::Object& button, const zs::Sprite& picture);
// A gold tag (a price) on something else: a button's face without its shadow.
void Tag(zs::Object& tag);

enum class PanelKind {
    Dialogue,  // violet box with white text, dimming the screen around it
    Box,       // violet box without the dimming (a dialogue's inner box, the result)
    Dim,       // a full-screen dim behind a dialogue
    Bar,       // a translucent dark pill (tickets left, the free-ticket timer)
    Header,    // a faint light pill (the lobby's balances)
    Front,     // the menu's top bar
    Reminder,  // a white pill that pulses gently
};
// Paints the panel itself (its texts get their looks where they are made).
void Panel(zs::Object& panel, PanelKind kind);

// The area under a scratch overlay: the ticket's card colour with a shadow.
void Card(zs::Object& card, const TicketTheme& th);
// A white tile laid on a card (a box, a slot, a row), framed in the ticket's colour.
void Tile(zs::Object& tile, const TicketTheme& th);
// A dealer's number on a lottery ball.
void Ball(zs::Object& slot, int colour);
// The winning highlight over a tile: a glowing frame that leaves what it frames
// readable.
void Marker(zs::Object& marker, const TicketTheme& th);
// Text printed on a card (amounts, numbers): bold in `ink`.
void CardText(zs::Label& label, zs::Color ink);

enum class Currency { Coins, Dollars };
// A balance or a price: bold, in the currency's colour, with a text shadow.
void Balance(zs::Label& label, Currency currency);
// A title: bold in `ink` with a text shadow.
void Title(zs::Label& label, zs::Color ink);
// Plain bold text with an optional shadow.
void Text(zs::Label& label, zs::Color ink, bool shadow);
// An icon or picture on `o` (an Image), untinted.
void Picture(zs::Object& o, const zs::Sprite& sprite, bool keepAspect = false);

// A ticket screen's face, painted when the screen is first shown (faces are the
// largest pieces of art; opening the scene should not wait for all twelve).
// `position` 0 is the special ticket.
void TicketFace(zs::Object& screen, int position);
// A coin or a dollar beside an amount printed on a card: a dollar while the amount's
// text ends in "$", a coin otherwise, nothing while it is empty.
void CurrencyIcon(zs::Object& icon, zs::Label& amount);
// A panel shown only while a label under it has something to say.
void BackingFollowsText(zs::Object& panel);
// A gentle endless pulse of the object's scale.
void Pulse(zs::Object& o, float amount, float seconds);
// A white rounded face under a vertical gradient, framed by a border, over a soft shadow
// `shadow` wide and `offset` down, at opacity `alpha`.
void ShadedFace(zs::Object& o, zs::Color top, zs::Color bottom, float radius, float border,
                zs::Color borderColor, float shadow, float offset, uint8_t alpha);

}  // namespace zestory::theme
