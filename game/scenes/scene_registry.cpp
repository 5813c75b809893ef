/*
 * Holds the table that ties each scene name to its builder and registers every row in a world.
 */
#include "scenes/scene_registry.h"

#include "core/scene_names.h"
#include "scenes/login_scene.h"
#include "scenes/lotto_scenes.h"
#include "scenes/scratch_scene.h"

namespace zestory {

// Built on the first call and kept until the program ends, so the reference stays valid. The three
// picking scenes share one builder and differ only in the number passed.
const std::vector<SceneEntry>& GameScenes() {
    static const std::vector<SceneEntry> scenes{
        // The start scene: version check, sign-in and the main menu with the lobby.
        {SceneNames::Login, BuildLoginScene},
        {SceneNames::Scratch, BuildScratchScene},
        {SceneNames::LottoMachine, [](zs::World& w) { BuildPickingScene(w, 1); }},
        {SceneNames::SecondLineLotto, [](zs::World& w) { BuildPickingScene(w, 2); }},
        {SceneNames::ThirdLineLotto, [](zs::World& w) { BuildPickingScene(w, 3); }},
        {SceneNames::WinningNumbers, BuildCountdownScene},
        {SceneNames::LotteryDraw, BuildLotteryDrawScene},
    };
    return scenes;
}

void RegisterGameScenes(zs::World& world) {
    // The table's names are views, so each is copied into a string.
    for (const SceneEntry& s : GameScenes()) world.RegisterScene(std::string(s.name), s.build);
}

}  // namespace zestory
