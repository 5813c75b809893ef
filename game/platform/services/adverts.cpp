/*
 * Shows a full-screen house advert built from ordinary world objects and reports how it ended
 * through a callback. Advertisement holds the settings and the handle of the current advert, and
 * Show builds the object tree. From then on the HouseAdvert component on its root runs by itself:
 * OnFrame counts the time, OnAfterFrame keeps it on top, and End destroys it and passes on the
 * result. A show that cannot succeed takes the same path with an invisible root, so its failure
 * also arrives through the callback. Initialize has to come before Show, or the result is Failed.
 */
#include "platform/services/adverts.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/object/log.h"
#include "platform/render/render.h"
#include "platform/storage/settings.h"
#include "platform/widgets/widgets.h"

namespace zs {
namespace {

Object* Place(World& w, Object* parent, const char* name, Vec2 pos, Vec2 size) {
    Object* o = w.Create(name, parent);
    o->position = pos;
    o->size = size;
    return o;
}

Object* Box(World& w, Object* parent, const char* name, Vec2 pos, Vec2 size, Color c,
            float radius = 0) {
    Object* o = Place(w, parent, name, pos, size);
    auto* img = o->AddComponent<Image>();
    img->color = c;
    img->cornerRadius = radius;
    return o;
}

Label* Words(World& w, Object* parent, const char* name, Vec2 pos, Vec2 size,
             const std::string& text, float fontSize, Color c, bool bold = true) {
    Object* o = Place(w, parent, name, pos, size);
    auto* l = o->AddComponent<Label>();
    l->text = text;
    l->fontSize = fontSize;
    l->color = c;
    l->bold = bold;
    o->AddComponent<TextStyle>();
    return l;
}

void Gradient(Object* o, Color top, Color bottom, float border, Color borderColor) {
    // The object must already have an Image, as those made by Box do; its colour is replaced with
    // white below.
    auto* st = o->AddComponent<PanelStyle>();
    st->gradient = true;
    st->gradientTop = top;
    st->gradientBottom = bottom;
    st->borderWidth = border;
    st->borderColor = borderColor;
    st->shadowSize = 30;
    o->GetComponent<Image>()->color = {255, 255, 255, 255};
}

// The house advert: the game's own lottery, on the 1080 x 1920 canvas.
Object* BuildAdvert(World& w, float length, bool failing,
                    std::function<void(ShowResult)> onResult) {
    Object* root = Box(w, nullptr, "HouseAdvert", {540, 960}, {1080, 1920}, {14, 8, 34, 255});
    root->blocksPointer = true;
    root->MarkPersistent();
    auto* ad = root->AddComponent<HouseAdvert>();
    ad->length = length;
    ad->failing = failing;
    ad->onResult = std::move(onResult);
    if (failing) {
        root->GetComponent<Image>()->color.a = 0;  // nothing to show: it only reports
        root->blocksPointer = false;
        // A failing advert has no countdown or skip button, so both handles stay unset; OnFrame
        // ends it before it looks at them.
        return root;
    }
    Object* card = Box(w, root, "Card", {0, -40}, {900, 1300}, {255, 255, 255, 255}, 60);
    Gradient(card, {255, 108, 176, 255}, {92, 30, 160, 255}, 8, {255, 220, 96, 255});
    Words(w, card, "Brand", {0, -500}, {820, 120}, "ZESTORY", 110, {255, 230, 120, 255});
    Words(w, card, "Title", {0, -340}, {820, 200}, "TONIGHT'S JACKPOT", 76, {255, 255, 255, 255});
    // Six balls of a line.
    static const Color kBalls[6] = {{235, 50, 60, 255},  {40, 120, 240, 255}, {40, 180, 80, 255},
                                    {250, 190, 20, 255}, {150, 60, 220, 255}, {255, 60, 60, 255}};
    static const char* kNumbers[6] = {"7", "12", "23", "34", "45", "9"};
    for (int i = 0; i < 6; ++i) {
        // Centres run from -337.5 to 337.5 in steps of 135, so the 120 wide balls have gaps of 15
        // and stay inside the 900 wide card.
        Object* ball =
            Box(w, card, "Ball", {float(i - 2.5f) * 135, -120}, {120, 120}, kBalls[i], 60);
        Words(w, ball, "Number", {0, 0}, {120, 120}, kNumbers[i], 52, {255, 255, 255, 255});
    }
    Words(w, card, "Line1", {0, 80}, {820, 100}, "PICK 5 NUMBERS + 1 LUCKY", 52,
          {255, 255, 255, 255});
    Words(w, card, "Line2", {0, 190}, {820, 100}, "WATCH THE DRUM, WIN COINS OR DOLLARS", 40,
          {255, 240, 200, 255}, false);
    Words(w, card, "Line3", {0, 300}, {820, 100}, "SCRATCH CARDS EVERY DAY", 40,
          {255, 240, 200, 255}, false);
    Object* cta = Box(w, card, "PlayNow", {0, 480}, {560, 130}, {255, 255, 255, 255}, 65);
    Gradient(cta, {255, 220, 96, 255}, {255, 150, 28, 255}, 0, {0, 0, 0, 0});
    Words(w, cta, "Text", {0, 0}, {560, 130}, "PLAY NOW", 60, {96, 46, 0, 255});
    Label* count =
        Words(w, root, "Countdown", {-300, -860}, {420, 90}, "", 40, {255, 255, 255, 220}, false);
    ad->countdownText = count->GetObject().GetHandle();
    Object* skip = Box(w, root, "SkipButton", {380, -860}, {260, 96}, {255, 255, 255, 60}, 48);
    Words(w, skip, "Text", {0, 0}, {260, 96}, "SKIP AD", 40, {255, 255, 255, 255});
    auto* button = skip->AddComponent<Button>();
    // The listener holds a Ref and checks it on each click, so a click does nothing once the
    // advert is gone.
    button->AddListener([advert = Ref<HouseAdvert>(ad)] {
        if (HouseAdvert* a = advert.Get()) a->Skip();
    });
    ad->skipButton = skip->GetHandle();
    return root;
}

}  // namespace

Advertisement& Advertisement::Global() {
    static Advertisement service;
    return service;
}

void Advertisement::Initialize(std::string_view gameId, bool testMode, const Settings& settings) {
    std::string m = settings.GetString("adsMode", "ready");
    mode = m == "unavailable" ? Mode::Unavailable : m == "failing" ? Mode::Failing : Mode::Ready;
    if (m != "ready" && m != "unavailable" && m != "failing")
        Log::Error("Adverts: unknown adsMode \"" + m + "\"; using \"ready\"");
    // Held to 0.5 to 60 seconds: a setting of 90 runs for 60.
    seconds = float(std::clamp(settings.GetNumber("adsSeconds", 5), 0.5, 60.0));
    testMode_ = testMode;
    initialized_ = !gameId.empty();
    if (!initialized_) Log::Info("Adverts: no adsGameId set; no advert will be ready");
}

bool Advertisement::IsShowing() const {
    // The world is checked first because world_ is a plain pointer and may outlast the world it
    // names.
    return World::IsAlive(world_) && world_->Get(current_) != nullptr;
}

bool Advertisement::IsReady(std::string_view placementId) const {
    // Failing mode still counts as ready, so a caller meets that failure only after calling Show.
    return initialized_ && !placementId.empty() && mode != Mode::Unavailable && !IsShowing();
}

void Advertisement::Show(World& world, std::string_view placementId,
                         std::function<void(ShowResult)> onResult) {
    // Decided before world_ and current_ change, since IsReady looks at the advert now on screen.
    // A second Show during an advert therefore fails, leaves current_ and shownCount alone, and
    // reports Failed from OnFrame, not from inside this call.
    bool failing = !IsReady(placementId) || mode == Mode::Failing;
    Object* ad = BuildAdvert(world, seconds, failing, std::move(onResult));
    world_ = &world;
    if (!failing) {
        current_ = ad->GetHandle();
        ++shownCount;
    }
}

void Advertisement::Reset() {
    initialized_ = false;
    testMode_ = false;
    mode = Mode::Ready;
    seconds = 5;
    shownCount = 0;
    // Only the handle is dropped: an advert already built is not destroyed here and still reports
    // its own result.
    current_ = {};
    world_ = nullptr;
}

void HouseAdvert::OnFrame() {
    if (ended_) return;
    if (failing) {
        End(ShowResult::Failed);
        return;
    }
    elapsed_ += GetWorld().GetTime().unscaledDeltaTime;
    if (Object* t = GetWorld().Get(countdownText))
        if (auto* l = t->GetComponent<Label>()) {
            // Rounded up, so 1.8 seconds left reads as 2 and the text reaches 0 only when the
            // advert ends.
            int left = int(std::ceil(std::max(0.0f, length - elapsed_)));
            l->text = "Reward in " + std::to_string(left) + " s";
        }
    if (elapsed_ >= length) {
        End(ShowResult::Finished);
        return;
    }
    // An idle window wakes for the next whole second shown, and for the end.
    float left = length - elapsed_;
    // With 1.8 seconds left this asks for a wake in 0.8, just when the shown number drops from 2
    // to 1. In the last second the fraction is all that is left, so the same call also covers the
    // end.
    GetWorld().WakeIn(std::min(double(left), double(left - std::floor(left))), true);
}

void HouseAdvert::OnAfterFrame() {
    // Over everything, also over what a scene load put after it.
    std::vector<Object*> roots = GetWorld().Roots();
    // Parenting to null again is what moves the root to the end of the list; the test skips this
    // when it is already last.
    if (!roots.empty() && roots.back() != &GetObject()) GetObject().SetParent(nullptr);
}

void HouseAdvert::End(ShowResult result) {
    // Keeps the result to one report, whichever of the timer, a failure or another call gets here
    // first.
    if (ended_) return;
    ended_ = true;
    GetWorld().Destroy(&GetObject());
    // The callback is moved to a local and the member cleared before it runs, and no member is
    // touched afterwards, so it is free to change the world or ask for another advert.
    auto callback = std::move(onResult);
    onResult = nullptr;
    if (callback) callback(result);
}

}  // namespace zs
