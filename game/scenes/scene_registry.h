#pragma once
// Every scene the game can load, with its builder: one table. A new scene adds its
// name to core/scene_names.h and its row here; main, the bots and the tests register
// the scenes through RegisterGameScenes.
#include <string_view>
#include <vector>

#include "platform/object/world.h"

namespace zestory {

struct SceneEntry {
    std::string_view name;  // one of SceneNames
    zs::World::SceneBuilder build;
};

// The game's scenes and their builders.
const std::vector<SceneEntry>& GameScenes();

// Registers every scene of GameScenes() in `world`.
void RegisterGameScenes(zs::World& world);

}  // namespace zestory
