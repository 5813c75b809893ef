// The scene flow: every scene the game names has a builder, and no button of a
// built scene (nor its back key) loads a scene that has none. A load of an
// unregistered scene would only log a line at run time and leave the player where
// they were; here it fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "../common/clean_state.h"
#include "core/game_manager.h"
#include "core/scene_names.h"
#include "platform/object/log.h"
#include "platform/object/world.h"
#include "platform/widgets/widgets.h"
#include "scenes/scene_registry.h"
#include "scenes/scratch_scene.h"

namespace {

using namespace zestory;

// Scenes the game names whose builders are not written yet. A route to one of them
// is reported, not failed; register the scene in scenes/scene_registry.cpp and
// delete its line here, and the routes to it are checked like every other.
const std::set<std::string_view> kNotBuiltYet{};

bool Registered(std::string_view name) {
    const auto& scenes = GameScenes();
    return std::any_of(scenes.begin(), scenes.end(),
                       [&](const SceneEntry& s) { return s.name == name; });
}

TEST(SceneFlow, EveryNamedSceneHasABuilderUnlessListedAsNotBuiltYet) {
    for (std::string_view name : SceneNames::kAllScenes) {
        if (kNotBuiltYet.count(name))
            EXPECT_FALSE(Registered(name))
                << "\"" << name << "\" is registered now: remove it from kNotBuiltYet";
        else
            EXPECT_TRUE(Registered(name)) << "\"" << name << "\" has no builder in GameScenes()";
    }
    std::set<std::string_view> seen;
    for (const SceneEntry& s : GameScenes()) {
        EXPECT_TRUE(std::find(SceneNames::kAllScenes.begin(), SceneNames::kAllScenes.end(),
                              s.name) != SceneNames::kAllScenes.end())
            << "\"" << s.name << "\" is registered but not in SceneNames::kAllScenes";
        EXPECT_TRUE(seen.insert(s.name).second) << "\"" << s.name << "\" is registered twice";
        EXPECT_TRUE(s.build) << "\"" << s.name << "\" has no builder";
    }
}

// One registered scene in a fresh world with a signed-in player; every load it asks
// for is recorded, whether the scene is registered or not.
class SceneWalk {
  public:
    explicit SceneWalk(std::string_view scene) {
        world_ = std::make_unique<zs::World>();
        zs::World& w = *world_;
        EnsurePersistentObjects(w);
        GameManager* gm = GameManager::instance;
        gm->userName = "player-1";
        gm->tickets = 3;
        gm->currency1 = 200000;
        gm->currency2 = 2;
        for (const SceneEntry& s : GameScenes())
            w.RegisterScene(std::string(s.name), [this, s](zs::World& world) {
                loads.push_back(std::string(s.name));
                if (loads.size() == 1) s.build(world);  // later loads only count
            });
        // The scenes not built yet: registered here only to see the routes to them.
        for (std::string_view name : SceneNames::kAllScenes)
            if (!Registered(name))
                w.RegisterScene(std::string(name),
                                [this, name](zs::World&) { loads.push_back(std::string(name)); });
        w.LoadSceneNow(scene);
        w.Step(1.0 / 60);
    }
    zs::World& w() { return *world_; }
    // The buttons of the scene in tree order, hidden ones too.
    std::vector<zs::Button*> Buttons() {
        std::vector<zs::Button*> out;
        w().ForEachInTreeOrder(
            [&](zs::Object& o) {
                if (auto* b = o.GetComponent<zs::Button>()) out.push_back(b);
            },
            false);
        return out;
    }
    // Runs a few seconds of frames (the reset sequences and timers of what was pressed).
    void Settle() { w().Advance(4.0, 1.0 / 10); }

    std::vector<std::string> loads;  // the first is the scene itself

  private:
    std::unique_ptr<zs::World> world_;
};

class SceneFlowWalk : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = test_common::BeginCleanState("zestory-scenes-", 7); }
    void TearDown() override { test_common::EndCleanState(dir_); }

    // Checks the loads after pressing `what` in `scene`.
    void Check(const std::string& scene, const std::string& what, SceneWalk& walk,
               const zs::LogCapture& log) {
        EXPECT_FALSE(log.Contains("is not registered"))
            << scene << ": " << what << " loads a scene outside SceneNames";
        for (size_t i = 1; i < walk.loads.size(); ++i) {
            const std::string& to = walk.loads[i];
            if (Registered(to)) continue;
            if (kNotBuiltYet.count(to)) {
                std::cout << "[ not built ] " << scene << ": " << what << " -> \"" << to << "\"\n";
                continue;
            }
            ADD_FAILURE() << scene << ": " << what << " loads \"" << to
                          << "\", which has no builder";
        }
    }
    std::filesystem::path dir_;
};

TEST_F(SceneFlowWalk, EveryButtonAndTheBackKeyLoadOnlyRegisteredScenes) {
    for (const SceneEntry& s : GameScenes()) {
        std::string scene(s.name);
        size_t buttons = SceneWalk(s.name).Buttons().size();
        EXPECT_GT(buttons, 0u) << scene;
        for (size_t k = 0; k < buttons; ++k) {
            zs::LogCapture log;
            SceneWalk walk(s.name);
            auto all = walk.Buttons();
            ASSERT_EQ(all.size(), buttons) << scene << ": the scene builds differently";
            zs::Button* b = all[k];
            std::string what = "button " + b->GetObject().Name() + " (#" + std::to_string(k) + ")";
            b->Click();
            walk.Settle();
            Check(scene, what, walk, log);
        }
        zs::LogCapture log;
        SceneWalk walk(s.name);
        walk.w().GetInput().QueueBackKey();
        walk.w().Step(1.0 / 60);
        walk.Settle();
        Check(scene, "the back key", walk, log);
    }
}

}  // namespace
