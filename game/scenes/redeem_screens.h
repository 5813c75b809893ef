#pragma once
// The redemption screens and the winners board as scene objects: the cash
// screen, the gift-card screen with its two rows of cards, and the board with
// its rows. Each builder makes its screen hidden under `parent` (nullptr: a
// root filling the canvas) and returns the component; the menu shows the
// screen's object.
//
// The gift cards are scene data: everyday kinds of card a player knows, with
// no brand names, each with an icon the game draws.
#include <string>
#include <string_view>
#include <vector>

#include "platform/media/texture.h"
#include "platform/object/world.h"
#include "platform/widgets/widgets.h"
#include "redeem/redeem_prizes.h"

namespace zestory {

class RedeemCash;
class WinnersManager;

// The coin row and the dollar row, in display order.
const std::vector<RedeemPrizes::GiftCard>& CoinGiftCards();
const std::vector<RedeemPrizes::GiftCard>& DollarGiftCards();
// The icon of a card (by its name, as in the rows); a plain card face for others.
const zs::Sprite& GiftCardIcon(std::string_view cardName);

// Both rows as the server's "gift_cards" setting: {"NAME": {"currency": "coins" or
// "dollars", "cost": N, "prize_value": N}, ...}, so the server knows the game's cards.
std::string GiftCardsSettingJson();

RedeemCash* BuildRedeemCashScreen(zs::World& world, zs::Object* parent);
RedeemPrizes* BuildRedeemPrizesScreen(zs::World& world, zs::Object* parent);
WinnersManager* BuildWinnersBoard(zs::World& world, zs::Object* parent, int rows = 6);

// A strip of three buttons, "Cash Out", "Gift Cards" and "Winners", that open the
// three screens (built under `screensParent`); for menus that have no buttons of their own.
zs::Object* BuildRedeemButtons(zs::World& world, zs::Object* parent, zs::Vec2 position,
                               zs::Object* screensParent);

// A chooser over the three screens (built under `screensParent` with it): "Cash Out",
// "Gift Cards" and "Winners"; the menu's redemption button shows it.
zs::Object* BuildRedeemHub(zs::World& world, zs::Object* screensParent);

// Gives the menu canvas the three redemption screens (built once, under the
// canvas, so they survive scene loads): opened from the menu's redemption button
// through the chooser when the menu has one, else from a strip of buttons at the
// bottom of its top-level panel (hidden with it while a ticket is open).
// Does nothing without a menu canvas or when they are already there.
void AttachRedeemToMenu(zs::World& world);

}  // namespace zestory
