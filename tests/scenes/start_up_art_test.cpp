// Start-up paints no art the session may never show: the fortune wheel and the ticket
// thumbnails are painted when first drawn, once each, whatever number of screens carry them.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "../common/clean_state.h"
#include "core/game_manager.h"
#include "core/scene_names.h"
#include "platform/object/world.h"
#include "platform/render/render_offscreen.h"
#include "platform/widgets/scratch_surface.h"
#include "platform/widgets/widgets.h"
#include "scenes/scene_registry.h"
#include "scenes/scratch_scene.h"

namespace {

using namespace zestory;

// The textures named `name` that the world's images carry, hidden ones too.
std::set<zs::Texture*> TexturesNamed(zs::World& w, const std::string& name) {
    std::set<zs::Texture*> out;
    w.ForEachInTreeOrder(
        [&](zs::Object& o) {
            if (auto* img = o.GetComponent<zs::Image>(); img && img->sprite.texture)
                if (img->sprite.texture->name == name) out.insert(img->sprite.texture.get());
        },
        false);
    return out;
}

TEST(StartUpArt, TheWheelAndTheThumbnailsArePaintedOnceWhenFirstDrawn) {
    auto dir = test_common::BeginCleanState("zestory-start-up-art-", 3);
    {
        zs::World w;
        EnsurePersistentObjects(w);
        RegisterGameScenes(w);
        GameManager::instance->tickets = 5;
        w.LoadSceneNow(SceneNames::Scratch);
        w.Advance(0.5);  // a headless session: frames, no drawing

        // The calendar's wheel and the menu's daily-reward button show one picture.
        std::set<zs::Texture*> wheels = TexturesNamed(w, "fortune-wheel");
        ASSERT_EQ(wheels.size(), 1u) << "the wheel is painted once, not once per screen";
        std::set<zs::Texture*> thumbs = TexturesNamed(w, "ticket_thumb");
        ASSERT_EQ(thumbs.size(), 12u);
        for (zs::Texture* t : wheels) EXPECT_FALSE(t->Painted()) << "the wheel before it shows";
        for (zs::Texture* t : thumbs) EXPECT_FALSE(t->Painted()) << "a thumbnail undrawn";

        // The scratch lobby drawn: its thumbnails are painted, the hidden wheel is not.
        zs::OffscreenCanvas canvas(270, 480);
        ASSERT_TRUE(canvas.Ok());
        canvas.Draw(w);
        for (zs::Texture* t : thumbs) {
            EXPECT_TRUE(t->Painted());
            EXPECT_EQ(t->rgba.size(), size_t(t->width) * t->height * 4);
        }
        for (zs::Texture* t : wheels) EXPECT_FALSE(t->Painted());
    }
    test_common::EndCleanState(dir);
}

// The sign-in scene of a returning player: the hidden page tickets' coverings are not made
// (their art is painted when a card first fills its covering), and the tutorial's hand and
// path wait until they are drawn. (The coverings' art is shared by size across the process,
// so whether another test showed one first is not looked at here.)
TEST(StartUpArt, HiddenScreensOfTheSignInScenePaintNothing) {
    auto dir = test_common::BeginCleanState("zestory-start-up-art-", 4);
    {
        zs::World w;
        EnsurePersistentObjects(w);
        RegisterGameScenes(w);
        w.LoadSceneNow(SceneNames::Login);
        w.Advance(0.5);
        size_t coverings = 0;
        w.ForEachInTreeOrder(
            [&](zs::Object& o) {
                auto* card = o.GetComponent<zs::ScratchCard>();
                if (!card || !card->overlayArt || o.ActiveInHierarchy()) return;
                ++coverings;
                auto* img = o.GetComponent<zs::Image>();
                EXPECT_TRUE(!img || !img->sprite.texture) << o.Name() << ": a hidden covering";
            },
            false);
        EXPECT_GE(coverings, 2u) << "the two page tickets";
        for (const char* name : {"tutorial-hand", "tutorial-path"}) {
            std::set<zs::Texture*> found = TexturesNamed(w, name);
            EXPECT_FALSE(found.empty()) << name;
            for (zs::Texture* t : found) EXPECT_FALSE(t->Painted()) << name;
        }
    }
    test_common::EndCleanState(dir);
}

TEST(StartUpArt, ADeferredTextureIsPaintedOnceAndKeepsItsPromisedSize) {
    int paints = 0;
    auto t = zs::Texture::Deferred(4, 3, "art", [&](zs::Texture& out) {
        ++paints;
        out = zs::Texture(4, 3, {10, 20, 30, 255});
    });
    EXPECT_EQ(t->width, 4);
    EXPECT_TRUE(t->rgba.empty());
    t->EnsurePainted();
    t->EnsurePainted();
    EXPECT_EQ(paints, 1);
    EXPECT_EQ(t->name, "art");
    EXPECT_EQ(t->Pixel(3, 2)[1], 20);
    // A painter that paints the wrong size still leaves the size it promised.
    auto odd =
        zs::Texture::Deferred(5, 5, "odd", [](zs::Texture& out) { out = zs::Texture(2, 2); });
    odd->EnsurePainted();
    EXPECT_EQ(odd->width, 5);
    EXPECT_EQ(odd->rgba.size(), 5u * 5 * 4);
}

}  // namespace
