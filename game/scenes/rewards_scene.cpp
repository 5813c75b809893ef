/*
 * Builds the daily-reward calendar, with a prize wheel and a reward panel that open over it, and
 * supplies the prizes and pictures they show. The builder puts the reward logic and its interface
 * on one object, links them both ways, then creates the panels and hands their handles, labels and
 * buttons to the interface. Day tiles are not created there; the interface gets two templates that
 * make one tile per call. The sector list ties the wheel together: its size sets the number of
 * wedges, its order places the labels, and the wheel manager holds the same list.
 */
#include "scenes/rewards_scene.h"

#include <cmath>
#include <map>
#include <string>

#include "platform/render/render.h"
#include "platform/render/render_shapes.h"
#include "platform/widgets/widgets.h"
#include "scenes/art.h"
#include "scenes/build_kit.h"
#include "scenes/theme.h"

namespace zestory {
namespace {

using build_kit::Make;
using build_kit::MakeButton;
using build_kit::MakeIconButton;
using build_kit::Panel;
using build_kit::Text;
using theme::ButtonKind;
using theme::PanelKind;
using zs::Color;
using zs::Object;
using zs::Vec2;
namespace sh = zs::shapes;

using theme::kGoldBottom;
using theme::kGoldTop;
using theme::kWhite;
constexpr Color kTileTop{120, 84, 200, 255}, kTileBottom{70, 44, 140, 255};
// Alpha 190 of 255 is about three quarters opaque, so what lies under an overlay stays faintly
// visible.
constexpr Color kDim{8, 4, 24, 190};

// Wedge colours of the wheel, by sector.
constexpr Color kWedges[] = {{255, 92, 120, 255},  {80, 200, 255, 255}, {255, 196, 64, 255},
                             {150, 110, 255, 255}, {90, 220, 140, 255}, {255, 140, 60, 255},
                             {240, 90, 220, 255},  {70, 150, 255, 255}};

// The wheel: sector k's wedge centred k × (360 / n) degrees clockwise of the top, so
// that turning the wheel counter-clockwise by a sector's angle brings it under the
// pointer. A gold rim with light pegs between the wedges.
void PaintWheel(zs::Texture& out, int n) {
    const int size = 512;
    auto t = std::make_shared<zs::Texture>(size, size);
    // For 512 pixels this gives c = 256, rim = 252 and inner = 218: a gold band 34 pixels wide,
    // with 4 pixels spare outside it for the soft edge.
    float c = size / 2.0f, rim = c - 4, inner = rim - 34;
    float step = 360.0f / float(n > 0 ? n : 1);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // The half pixel samples each pixel at its centre, which keeps the picture symmetrical
            // about c.
            float dx = x + 0.5f - c, dy = y + 0.5f - c;
            float r = sh::Len(dx, dy);
            uint8_t* px = t->Pixel(x, y);
            float a = std::atan2(dx, -dy) * 180.0f / float(M_PI);  // clockwise from the top
            if (a < 0) a += 360;
            // Adding half a step centres wedge 0 on the top instead of starting it there. With n =
            // 8 and step = 45, a = 350 gives 372.5 / 45 = 8.27, floored to 8, and the modulo wraps
            // it to wedge 0, which so covers 337.5 to 22.5 degrees.
            int k = int(std::floor((a + step / 2) / step)) % n;
            // Degrees past the wedge's first edge; values near 0 or near step lie on a border,
            // where the spoke is drawn 0.9 degrees to each side.
            float within = std::fmod(a + step / 2, step);
            // The palette holds eight colours, so a ninth wedge would repeat the first one's and
            // sit right beside it.
            Color col = kWedges[k % 8];
            col = sh::Shade(col, r / inner * -0.25f);
            if (within < 0.9f || within > step - 0.9f) col = {255, 250, 235, 255};  // spokes
            if (r > inner) {
                // g goes from 0 to 1 across the band; the mix factor below is 0 in the middle of
                // the band and 1 at both its edges.
                float g = (r - inner) / (rim - inner);
                col = sh::MixColor(kGoldTop, kGoldBottom, std::fabs(g - 0.5f) * 2);
                float peg = std::fmod(a, step);
                if (std::min(peg, step - peg) < 2.2f && std::fabs(r - (inner + rim) / 2) < 9)
                    col = {255, 255, 240, 255};
            }
            // The hub goes on after wedges and spokes, covering the point where they all meet.
            if (r < 60) col = sh::MixColor(kGoldTop, kGoldBottom, r / 60);
            // Fades the edge over one pixel: r = 251.5 gives full cover, 252 half and 252.5 none,
            // so the corners of the square stay transparent.
            float cover = sh::Clamp01(rim + 0.5f - r);
            px[0] = col.r, px[1] = col.g, px[2] = col.b, px[3] = uint8_t(cover * 255);
        }
    out = std::move(*t);
}

// The wheel of `n` sectors, one picture per process, painted when first drawn (the
// calendar's wheel and the menu's daily-reward button share it).
zs::Sprite WheelSprite(int n) {
    // Keyed by sector count, so callers asking for the same count get sprites that share one
    // texture.
    static std::map<int, zs::Sprite> wheels;
    if (auto it = wheels.find(n); it != wheels.end()) return it->second;
    zs::Sprite s;
    // n is captured by value because the painting can run long after this call has returned.
    s.texture = zs::Texture::Deferred(512, 512, "fortune-wheel",
                                      [n](zs::Texture& out) { PaintWheel(out, n); });
    s.name = s.texture->name;
    return wheels[n] = s;
}

// The pointer over the wheel's top: a gold triangle pointing down.
zs::Sprite PointerSprite() {
    const int w = 96, h = 110;
    auto t = std::make_shared<zs::Texture>(w, h);
    t->name = "wheel-pointer";
    sh::Painter p(*t);
    // Corner points in texture pixels; the tip at (48, 104) is centred and just inside the
    // 110-pixel height.
    std::vector<Vec2> tri{{8, 8}, {88, 8}, {48, 104}};
    p.FillAll([&](float x, float y) { return sh::SdPolygon(x, y, tri.data(), tri.size()); },
              [&](float, float y) { return sh::MixColor(kGoldTop, kGoldBottom, y / h); });
    zs::Sprite s;
    s.texture = t;
    s.name = t->name;
    return s;
}

// Keeps the sector labels on their wedges while the wheel turns (labels do not turn).
class WheelLabels : public zs::Component {
    ZS_COMPONENT(WheelLabels)
  public:
    // Looked up again each frame, so the labels simply stay where they are when the wheel object
    // is gone.
    zs::Handle circle;
    // Distance from the wheel's centre to each label's centre.
    float radius = 250;
    // Places child k at its wedge's angle plus the wheel's current rotation, with y growing
    // downwards. With eight labels and radius 300, label 2 sits at 90 degrees, (300, 0); at
    // rotation -90 it reaches the top, (0, -300). Every direct child counts as a label, in sector
    // order, so an extra child here would shift all the angles.
    void OnAfterFrame() override {
        Object* c = GetWorld().Get(circle);
        if (!c) return;
        size_t n = GetObject().ChildCount();
        for (size_t k = 0; k < n; ++k) {
            Object* l = GetObject().Child(k);
            float a = (360.0f / float(n) * float(k) + c->rotation) * float(M_PI) / 180.0f;
            l->position = {radius * std::sin(a), -radius * std::cos(a)};
        }
    }
};

// A full-screen shade that keeps presses from reaching what lies beneath.
Object* Overlay(zs::World& w, Object* parent, const std::string& name, bool active) {
    Object* o = Make(w, parent, name, {0, 0}, {1080, 1920}, active);
    Panel(o, kDim);
    theme::Panel(*o, PanelKind::Dim);
    o->blocksPointer = true;
    return o;
}

// Moves a trailing dollar sign to the front: "0.1$" becomes "$0.1", while "250" stays as it is.
// The empty check must come first, since back() on an empty string is undefined.
std::string WheelLabelText(const FortuneWheelSector& s) {
    const std::string& v = s.RewardValue;
    if (!v.empty() && v.back() == '$') return "$" + v.substr(0, v.size() - 1);
    return v;
}

// A day tile: background, picture, day and amount, claimed tick.
DailyRewardUI* MakeTile(zs::World& w, Object* group, bool wheel) {
    // Must be read before Make adds the new tile, or every tile would land one place late. The
    // group may hold nothing but tiles.
    size_t i = group->ChildCount();  // tiles arrive in day order
    // Four on the first row, three on the second.
    float x = i < 4 ? -330.0f + 220.0f * float(i) : -220.0f + 220.0f * float(i - 4);
    // Tiles are 200 wide at a pitch of 220: days 1 to 4 stand at x = -330 to 330, days 5 to 7 at
    // -220 to 220, so both rows are centred. An eighth day would go to x = 440 and stick out of
    // the 900-wide group.
    float y = i < 4 ? -170.0f : 170.0f;
    Object* tile = Make(w, group, wheel ? "WheelDay" : "Day", {x, y}, {200, 300});
    auto* ui = tile->AddComponent<DailyRewardUI>();
    zs::Image* bg = Panel(tile, kTileTop);
    bg->cornerRadius = 28;
    auto& st = *tile->AddComponent<zs::PanelStyle>();
    st.borderWidth = 4;
    st.borderColor = {255, 255, 255, 90};
    st.shadowSize = 16;
    st.shadowOffset = {0, 8};
    st.shadowColor = {0, 0, 0, 110};
    ui->imageRewardBackground = bg;
    ui->colorClaim = {255, 200, 70, 255};
    ui->colorUnclaimed = kTileBottom;
    ui->inkClaim = {96, 46, 0, 255};
    ui->inkUnclaimed = kWhite;
    ui->textDay = Text(w, tile, "DayText", {0, -112}, {190, 60}, "Day", 40);
    ui->textDay->bold = true;
    Object* pic = Make(w, tile, "Picture", {0, -6}, {120, 120});
    ui->imageReward = Panel(pic, kWhite);
    ui->imageReward->preserveAspect = true;
    if (wheel) {
        // The wheel day shows its own small wheel and "SPIN", never an amount.
        ui->imageReward->sprite = DailyRewardPicture();
        Text(w, tile, "SpinText", {0, 100}, {190, 60}, "SPIN", 40)->bold = true;
    } else {
        // Only this branch assigns textReward; on a wheel tile it keeps its default, so code using
        // it has to allow for that.
        ui->textReward = Text(w, tile, "RewardText", {0, 100}, {196, 60}, "", 30);
        ui->textReward->bold = true;
        ui->showRewardName = true;
    }
    // Created hidden; the interface component gets its handle to show it.
    Object* tick = Make(w, tile, "Tick", {58, 40}, {72, 72}, false);
    Panel(tick, kWhite)->sprite = Art::Get().IconSprite(Icon::Check);
    ui->TickObject = tick->GetHandle();
    return ui;
}

}  // namespace

// One entry per day, in day order; the seven entries fit the four-plus-three layout of the tiles.
// The wheel day carries no amount or sprite, as its tile draws its own picture.
std::vector<Reward> CalendarDays() {
    Art& art = Art::Get();
    const zs::Sprite& coin = art.IconSprite(Icon::Coin);
    const zs::Sprite& dollar = art.IconSprite(Icon::Dollar);
    return {
        {"Coins", 100, coin}, {"Coins", 200, coin},
        {"Coins", 300, coin}, {"Dollars", 50, dollar},  // half a dollar
        {"Wheel", 0, {}},                               // day 5: the fortune wheel
        {"Coins", 500, coin}, {"Coins", 1000, coin},
    };
}

// The position in this list is the wedge number, clockwise from the top, and also the label
// number, so reordering entries moves the prizes on the wheel. A trailing "$" marks a dollar
// prize; the rest are coins.
std::vector<FortuneWheelSector> WheelSectors() {
    // Weights sum to 100; the draw runs over 1 .. 99, so the last sector wins 19 in 99.
    return {{"100", 24}, {"0.1$", 10}, {"250", 16}, {"500", 8},
            {"0.5$", 3}, {"1000", 4},  {"150", 15}, {"50", 20}};
}

// Takes the count from the real sector list, so the small picture has the same wedges as the wheel
// and shares its texture.
zs::Sprite DailyRewardPicture() {
    return WheelSprite(int(WheelSectors().size()));
}

// Returns the interface component. The calendar object itself is created active, while the wheel
// and reward overlays start hidden and are reached through handles stored in the interface. A null
// holder leaves calendarRoot an empty handle.
DailyRewardsInterface* BuildDailyRewardCalendar(zs::World& w, Object* holder) {
    Object* cal = Overlay(w, holder, "Calendar", true);
    auto* logic = cal->AddComponent<DailyRewards>();
    logic->rewards = CalendarDays();
    logic->keepOpen = false;
    logic->resetPrize = true;
    auto* ui = cal->AddComponent<DailyRewardsInterface>();
    ui->dailyRewards = logic;
    logic->screen = ui;
    ui->calendarRoot = holder ? holder->GetHandle() : zs::Handle{};

    Object* panel = Make(w, cal, "Panel", {0, 0}, {980, 1240});
    Panel(panel, kWhite);
    theme::Panel(*panel, PanelKind::Box);
    Object* burst = Make(w, panel, "Glow", {0, -520}, {700, 420});
    // A softer glow, and a shadow under the title, so the title reads over the glow's heart.
    zs::Image* glowImage = Panel(burst, {255, 226, 150, 150});
    glowImage->sprite = Art::Get().Sunburst();
    zs::Label* title =
        Text(w, panel, "Title", {0, -520}, {900, 110}, "DAILY REWARD", 80, {255, 226, 120, 255});
    title->bold = true;
    auto& titleShadow = *title->GetObject().AddComponent<zs::TextStyle>();
    titleShadow.shadowColor = {70, 20, 0, 200};
    titleShadow.shadowOffset = {0, 5};
    Text(w, panel, "Subtitle", {0, -420}, {900, 70}, "Come back every day for a bigger prize!", 38);
    // Left empty here; its size just fits two rows of 300-high tiles centred at y = -170 and 170.
    Object* group = Make(w, panel, "DailyRewardsGroup", {0, -20}, {900, 640});
    ui->dailyRewardsGroup = group->GetHandle();
    // Both templates keep a reference to the world, so they may be called only while it lives.
    // They must be called in day order with the same group, because a tile finds its place by
    // counting those before it.
    ui->dailyRewardTemplate = [&w](Object* parent, bool) { return MakeTile(w, parent, false); };
    ui->SpinWheelTemplate = [&w](Object* parent, bool) { return MakeTile(w, parent, true); };
    ui->textTimeDue = Text(w, panel, "TimeDue", {0, 370}, {900, 70}, "", 40);
    // The listeners keep these references, not raw pointers, since a button's callback may outlive
    // the component it calls.
    zs::Ref<DailyRewardsInterface> uiRef(ui);
    zs::Ref<DailyRewards> logicRef(logic);
    ui->buttonClaim =
        MakeButton(w, panel, "ClaimButton", {0, 500}, {440, 140}, "CLAIM", ButtonKind::Yes);
    ui->buttonClaim->AddListener(build_kit::Call(logicRef, &DailyRewards::ClaimPrize));
    // Shares its place and size with the claim button, so only one of the two should be visible at
    // a time.
    ui->buttonClose =
        MakeButton(w, panel, "CloseButton", {0, 500}, {440, 140}, "CLOSE", ButtonKind::Action);
    ui->buttonClose->AddListener(build_kit::Call(uiRef, &DailyRewardsInterface::OnCloseWindow));
    ui->buttonCloseWindow =
        MakeIconButton(w, panel, "CloseWindowButton", {420, -550}, 110, Icon::Close);
    ui->buttonCloseWindow->AddListener(
        build_kit::Call(uiRef, &DailyRewardsInterface::OnCloseWindow));

    // The fortune wheel, over the calendar.
    Object* wheelObj = Overlay(w, cal, "SpinWheel", false);
    ui->SpinWheelObj = wheelObj->GetHandle();
    auto* wheel = wheelObj->AddComponent<FortuneWheelManager>();
    // Set before the picture and labels below, which are built from this list once; changing it
    // later would not update them.
    wheel->Sectors = WheelSectors();
    wheel->dailyRewards = logic;
    Text(w, wheelObj, "Title", {0, -700}, {1000, 110}, "SPIN THE WHEEL!", 80, {255, 226, 120, 255})
        ->bold = true;
    Object* glow = Make(w, wheelObj, "Glow", {0, 0}, {1060, 1060});
    Panel(glow, kWhite)->sprite = Art::Get().Sunburst();
    Object* circle = Make(w, wheelObj, "Circle", {0, 0}, {900, 900});
    Panel(circle, kWhite)->sprite = WheelSprite(int(wheel->Sectors.size()));
    wheel->Circle = circle->GetHandle();
    // A sibling of the circle, not its child, so the labels do not inherit its rotation. They all
    // start at the centre and are spread out by the first OnAfterFrame.
    Object* labels = Make(w, wheelObj, "SectorLabels", {0, 0}, {0, 0});
    auto* follow = labels->AddComponent<WheelLabels>();
    follow->circle = circle->GetHandle();
    follow->radius = 300;
    for (size_t k = 0; k < wheel->Sectors.size(); ++k) {
        zs::Label* l = Text(w, labels, "Sector" + std::to_string(k), {0, 0}, {200, 70},
                            WheelLabelText(wheel->Sectors[k]), 54);
        l->bold = true;
        l->GetObject().AddComponent<zs::TextStyle>();
        // A coin under a coin amount ("$" marks the dollars).
        if (!FortuneWheelManager::PrizeOf(wheel->Sectors[k]).isDollar) {
            // Parented to the label, so it follows it around the wheel and is not counted as a
            // label itself.
            Object* coin = Make(w, &l->GetObject(), "Coin", {0, 52}, {46, 46});
            Panel(coin, kWhite)->sprite = Art::Get().IconSprite(Icon::Coin);
        }
    }
    // Spans y = -505 to -395 with its tip near -401. The 512-pixel wheel picture is shown at 900,
    // which puts the gold band between about 383 and 443 from the centre, so the tip rests on the
    // band.
    Object* pointer = Make(w, wheelObj, "Pointer", {0, -450}, {96, 110});
    Panel(pointer, kWhite)->sprite = PointerSprite();
    // The wheel's 60-pixel hub is about 105 units in radius at this size, so the 200-wide button
    // nearly fills it.
    zs::Button* spin =
        MakeButton(w, wheelObj, "SpinButton", {0, 0}, {200, 200}, "SPIN", ButtonKind::Yes);
    wheel->spinButton = spin->GetObject().GetHandle();
    spin->AddListener(
        build_kit::Call(zs::Ref<FortuneWheelManager>(wheel), &FortuneWheelManager::TurnWheel));
    zs::Button* closeWheel =
        MakeButton(w, wheelObj, "CloseWheelButton", {0, 640}, {380, 130}, "LATER", ButtonKind::No);
    closeWheel->AddListener(
        [wheelPanel = zs::ObjectRef(wheelObj), wheelRef = zs::Ref<FortuneWheelManager>(wheel)] {
            // Closing before a spin claims nothing; during a spin the wheel stays.
            FortuneWheelManager* m = wheelRef.Get();
            if (m && m->_isStarted) return;
            if (Object* o = wheelPanel.Get()) o->Hide();
        });

    // The reward panel.
    Object* rewardObj = Overlay(w, cal, "RewardPanel", false);
    ui->panelReward = rewardObj->GetHandle();
    Object* rburst = Make(w, rewardObj, "Glow", {0, -120}, {900, 900});
    Panel(rburst, kWhite)->sprite = Art::Get().Sunburst();
    Object* box = Make(w, rewardObj, "Box", {0, 80}, {860, 560});
    Panel(box, kWhite);
    theme::Panel(*box, PanelKind::Box);
    Text(w, box, "Title", {0, -190}, {800, 100}, "CONGRATULATIONS!", 66, {255, 226, 120, 255})
        ->bold = true;
    ui->textReward = Text(w, box, "RewardText", {0, -40}, {800, 120}, "", 60);
    ui->textReward->bold = true;
    ui->buttonCloseReward =
        MakeButton(w, box, "OkButton", {0, 160}, {340, 130}, "OK", ButtonKind::Yes);
    ui->buttonCloseReward->AddListener(
        build_kit::Call(uiRef, &DailyRewardsInterface::OnCloseReward));
    return ui;
}

}  // namespace zestory
