// The "LotteryDraw" scene: the ball drum with its mixer, 50 decorative balls, the
// exit pipe, the chute, the slide and the tray, and over them the results screen.
//
// The machine (physics units, y up, the canvas centre at 0, 0):
//   drum      centre (0, 0.65), wall radius 2.3; the release edge is a short arc on
//             the paddles' path at the bottom right, a sensor only the mixer sees
//   mixer     four paddles of radius 0.24 at 1.92 from the hub: each passes the release
//             edge once a turn, so at the slow phase's 75 degrees a second a paddle
//             is on it within 1.2 s, and every slow phase (3 s after its first second)
//             arms and releases
//   release   (0, -2.15), under the drum: the ball drops onto the chute, rolls right,
//             falls onto the slide at the right wall and rolls left into the tray,
//             where the balls line up against its left wall
#include <cmath>
#include <string>

#include "core/game_manager.h"
#include "lottery/controller.h"
#include "lottery/lotto_machine.h"
#include "lottery/lotto_ui_handler.h"
#include "platform/object/physics.h"
#include "platform/object/random.h"
#include "platform/render/render.h"
#include "platform/render/render_blur.h"
#include "scenes/art.h"
#include "scenes/build_kit.h"
#include "scenes/lotto_art.h"
#include "scenes/lotto_kit.h"
#include "scenes/lotto_scenes.h"
#include "scenes/scratch_scene.h"
#include "scenes/theme.h"

namespace zestory {
namespace {

using namespace lotto_kit;
namespace G = DrawGeometry;

constexpr float kPi = 3.14159265f;

// An object at a physics position, under `parent` (whose world place is the canvas centre).
// Lays the mixer's arms from its hub to its paddles (which the body carries round).
class MixerLook : public zs::Component {
    ZS_COMPONENT(MixerLook)
  public:
    struct Part {
        zs::Handle arm, tool;
    };
    std::vector<Part> parts;
    void OnFrame() override {
        for (const Part& p : parts) {
            Object* arm = GetWorld().Get(p.arm);
            Object* tool = GetWorld().Get(p.tool);
            if (!arm || !tool) continue;
            arm->position = tool->position * 0.5f;
            arm->rotation = std::atan2(tool->position.y, tool->position.x) * 180 / kPi;
        }
    }
};

Object* At(World& w, Object* parent, const std::string& name, Vec2 physics, Vec2 sizeUnits,
           bool active = true) {
    zs::Physics& ph = w.GetPhysics();
    Vec2 d = ph.ToDesign(physics) - parent->WorldPosition();
    float k = ph.ToDesign({1, 0}).x - ph.ToDesign({0, 0}).x;
    return build_kit::Make(w, parent, name, d, sizeUnits * k, active);
}

float DesignPerUnit(World& w) {
    return w.GetPhysics().ToDesign({1, 0}).x - w.GetPhysics().ToDesign({0, 0}).x;
}

// A straight run (chute, slide, glass, wall) drawn as a rounded bar along its edge.
Object* Run(World& w, Object* parent, const std::string& name, Vec2 a, Vec2 b, zs::Color colour,
            int layer) {
    Vec2 mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
    Vec2 d = b - a;
    float len = d.Length();
    Object* o = At(w, parent, name, mid, {len + 0.12f, 0.12f});
    // Drawn clockwise in design space: the physics angle, negated.
    o->rotation = -std::atan2(d.y, d.x) * 180 / kPi;
    auto* img = o->AddComponent<zs::Image>();
    img->color = colour;
    img->cornerRadius = 0.06f * DesignPerUnit(w);
    auto* edge = o->AddComponent<zs::EdgeCollider>();
    // Points in the object's own frame: its rotation turns the body along the run.
    edge->points = {{-len / 2, 0}, {len / 2, 0}};
    edge->layer = layer;
    edge->friction = 0.6f;
    edge->restitution = 0.1f;
    return o;
}

// One of the six balls of a results row: a ball with a number and a fade state.
void AddFade(Object* ball, const char* state) {
    zs::Tween t;
    t.duration = 0.5f;
    t.animateColor = true;
    t.fromColor = {255, 255, 255, 255};
    t.toColor = {255, 255, 255, 70};
    ball->AddComponent<zs::Animator>()->states[state] = t;
}

Object* ResultRow(World& w, Object* parent, const std::string& name, Vec2 pos, float diameter,
                  const char* fadeState, bool active = true) {
    Object* row = LineRow(w, parent, name, pos, diameter, active);
    for (size_t i = 0; i < row->ChildCount(); ++i) AddFade(row->Child(i), fadeState);
    return row;
}

zs::Tween Slide(Vec2 from, Vec2 to, float seconds) {
    zs::Tween t;
    t.duration = seconds;
    t.animatePosition = true;
    t.fromPosition = from;
    t.toPosition = to;
    return t;
}

// Where display slot 1, 2 or 3 sits in the win container.
Vec2 SlotPosition(int slot) {
    return {0, -20 + 130 * float(slot - 1)};
}

// The title gives way to two or three lines while they sit at the top during the draw.
class TitleClearOfLines : public zs::Component {
    ZS_COMPONENT(TitleClearOfLines)
  public:
    zs::Handle lines;
    void OnFrame() override {
        zs::Object* l = GetWorld().Get(lines);
        bool clear = !(l && l->ActiveInHierarchy() && l->position.y < -600);
        if (auto* label = GetObject().GetComponent<zs::Label>()) label->color.a = clear ? 255 : 0;
    }
};

// A prize panel of a display slot: the amount and a currency icon.
Object* PrizePanel(World& w, Object* parent, int slot, zs::Ref<zs::Label>& text, zs::Image** icon) {
    Object* p = Card(w, parent, "rewardPanel" + std::to_string(slot), SlotPosition(slot),
                     {760, 110}, false);
    text = Heading(w, p, "rewardText" + std::to_string(slot), {40, 0}, {560, 100}, "", 60,
                   {255, 230, 120, 255});
    Object* i = build_kit::Make(w, p, "CurrencyIcon", {-300, 0}, {80, 80});
    auto* img = i->AddComponent<zs::Image>();
    img->sprite = Art::Get().IconSprite(Icon::Coin);
    if (icon) *icon = img;
    return p;
}

Object* JackpotPanel(World& w, Object* parent, int slot, zs::Ref<zs::Label>& text) {
    Object* p = build_kit::Make(w, parent, "JackpotObj" + std::to_string(slot), SlotPosition(slot),
                                {820, 120}, false);
    p->AddComponent<zs::Image>();
    theme::Button(*p, theme::ButtonKind::Action);
    text = Heading(w, p, "JackpotAmount" + std::to_string(slot), {0, 0}, {780, 110}, "", 56,
                   {96, 30, 0, 255});
    return p;
}

void BuildMachine(World& w, Object* root, Controller*& controllerOut, zs::Handle& frontLayerOut) {
    zs::Physics& ph = w.GetPhysics();
    // Layers: the drum's world (0) and the run (8 to 10) never meet; the release edge
    // (12) is seen by the drum's world only.
    for (int a : {G::kDrawBallLayer, G::kTrayBallLayer, G::kRunLayer}) {
        ph.SetLayerCollision(a, 0, false);
        ph.SetLayerCollision(a, G::kReleaseLayer, false);
    }
    ph.SetLayerCollision(G::kReleaseLayer, G::kReleaseLayer, false);
    const float k = DesignPerUnit(w);
    const Vec2 hub{G::kDrumX, G::kDrumY};

    // Behind the balls: the drum's well and the balls; then the drum's glass; then
    // what must be seen in front of it.
    Object* back = build_kit::Make(w, root, "BackLayer", {0, 0}, {1080, 1920});
    Object* well =
        At(w, back, "DrumBack", hub, {G::kDrumRadius * 2 + 0.1f, G::kDrumRadius * 2 + 0.1f});
    well->AddComponent<zs::Image>()->sprite = LottoArt::DrumBack();

    // The drum's wall: a closed ring the balls bounce off.
    Object* wall = At(w, back, "DrumWall", hub, {0, 0});
    auto* ring = wall->AddComponent<zs::EdgeCollider>();
    ring->loop = true;
    for (int i = 0; i < 48; ++i) {
        float a = 2 * kPi * float(i) / 48;
        ring->points.push_back({std::cos(a) * G::kDrumRadius, std::sin(a) * G::kDrumRadius});
    }
    ring->restitution = 0.4f;
    ring->friction = 0.2f;

    // The release edge: an arc on the paddles' path, bottom right of the hub.
    Object* drum = At(w, back, "drum", hub, {0, 0});
    auto* release = drum->AddComponent<zs::EdgeCollider>();
    release->isTrigger = true;
    release->layer = G::kReleaseLayer;
    for (int i = 0; i <= 6; ++i) {
        float a = (-70.0f + 4.0f * float(i)) * kPi / 180;
        release->points.push_back({std::cos(a) * G::kToolReach, std::sin(a) * G::kToolReach});
    }

    // The mixer: a kinematic hub turning its four paddles. It is drawn in parts (arms
    // under paddles under the hub): the round parts look the same at every angle, so only
    // the thin arms are drawn turned, frame after frame.
    Object* mixer =
        At(w, back, "Mixer", hub, {2 * (G::kToolReach + 0.3f), 2 * (G::kToolReach + 0.3f)});
    auto* body = mixer->AddComponent<zs::Rigidbody>();
    body->type = zs::BodyType::Kinematic;
    auto* look = mixer->AddComponent<MixerLook>();
    Object* arms = build_kit::Make(w, mixer, "Arms", {0, 0}, {0, 0});
    for (int i = 0; i < G::kTools; ++i) {
        float a = 2 * kPi * float(i) / float(G::kTools);
        Vec2 at{std::cos(a) * G::kToolReach * k, -std::sin(a) * G::kToolReach * k};
        Object* arm = build_kit::Make(w, arms, "Arm" + std::to_string(i + 1), at * 0.5f,
                                      {G::kToolReach * k + 0.17f * k, 0.17f * k});
        arm->AddComponent<zs::Image>()->sprite = LottoArt::MixerArm();
        Object* tool = build_kit::Make(w, mixer, "Tool" + std::to_string(i + 1), at, {0, 0});
        auto* c = tool->AddComponent<zs::CircleCollider>();
        c->radius = G::kToolRadius;
        c->friction = 0.3f;
        c->restitution = 0.3f;
        Object* paddle = build_kit::Make(w, tool, "Paddle", {0, 0},
                                         {2 * G::kToolRadius * k, 2 * G::kToolRadius * k});
        paddle->AddComponent<zs::Image>()->sprite = LottoArt::MixerPaddle();
        look->parts.push_back({arm->GetHandle(), tool->GetHandle()});
    }
    Object* hubLook = build_kit::Make(w, mixer, "Hub", {0, 0}, {0.7f * k, 0.7f * k});
    hubLook->AddComponent<zs::Image>()->sprite = LottoArt::MixerHub();
    look->OnFrame();

    // Fifty decorative balls, started in rows from the drum's bottom, each row as wide as
    // the drum lets it be there.
    Object* balls = build_kit::Make(w, back, "Balls", {0, 0}, {0, 0});
    zs::Random rng = zs::Random::Fork();  // the session's stream: seeded tests replay
    std::vector<Vec2> starts;
    const float room = G::kDrumRadius - G::kBallRadius - 0.06f, pitch = 2 * G::kBallRadius + 0.05f;
    for (float dy = -room + 0.02f; starts.size() < 50 && dy < room; dy += pitch) {
        float half = std::sqrt(std::max(0.0f, room * room - dy * dy));
        int count = int(2 * half / pitch) + 1;
        float x0 = -float(count - 1) * pitch / 2;
        for (int c = 0; c < count && starts.size() < 50; ++c)
            starts.push_back(
                {hub.x + x0 + float(c) * pitch + (rng.Value() - 0.5f) * 0.02f, hub.y + dy});
    }
    for (int i = 0; i < 50; ++i) {
        Vec2 p = starts[size_t(i)];
        Object* ball = At(w, balls, "Ball" + std::to_string(i + 1), p,
                          {G::kBallRadius * 2, G::kBallRadius * 2});
        ball->AddComponent<zs::Image>()->sprite = Art::Get().Ball(1 + i % 4);
        zs::Label* text =
            build_kit::Text(w, ball, "Text", {0, 0}, ball->size * 0.8f, "",
                            BallNumberFont(G::kBallRadius * 2 * k), {40, 30, 60, 255});
        text->bold = true;
        auto* c = ball->AddComponent<zs::CircleCollider>();
        c->radius = G::kBallRadius;
        c->density = 8;  // about 1 unit of mass
        c->friction = 0.2f;
        c->restitution = 0.45f;
        auto* rb = ball->AddComponent<zs::Rigidbody>();
        rb->linearDamping = 0.05f;
        ball->AddComponent<BallPhysics>();
    }

    Object* glass =
        At(w, root, "DrumGlass", hub, {G::kDrumRadius * 2 + 0.35f, G::kDrumRadius * 2 + 0.35f});
    glass->AddComponent<zs::Image>()->sprite = LottoArt::DrumGlass();
    Object* front = build_kit::Make(w, root, "FrontLayer", {0, 0}, {1080, 1920});
    frontLayerOut = front->GetHandle();

    // The run: chute, right wall, slide, the tray's glass floor and its left wall.
    Object* run = build_kit::Make(w, root, "Run", {0, 0}, {1080, 1920});
    zs::Color steel{200, 190, 230, 255}, gold{255, 200, 80, 255};
    Object* chute = Run(w, run, "chute", {-0.55f, -2.5f}, {1.75f, -2.95f}, steel, G::kRunLayer);
    Run(w, run, "RightWall", {2.55f, -2.0f}, {2.55f, -4.6f}, steel, G::kRunLayer);
    Object* slide = Run(w, run, "slideChute", {2.55f, -3.5f}, {0.9f, -3.709f}, steel, G::kRunLayer);
    Object* tray = Run(w, run, "glass1", {0.9f, -3.709f}, {-2.6f, -4.15f}, gold, G::kRunLayer);
    Run(w, run, "LeftWall", {-2.6f, -3.5f}, {-2.6f, -4.6f}, steel, G::kRunLayer);
    // The exit pipe from the drum's bottom to the release point, in front of the ball.
    Object* pipe = At(w, front, "ExitPipe", {0, -1.95f}, {0.78f, 0.5f});
    pipe->AddComponent<zs::Image>()->color = {120, 90, 200, 255};
    theme::Panel(*pipe, theme::PanelKind::Box);

    auto* controller = mixer->AddComponent<Controller>();
    controller->Balls = balls->GetHandle();
    controller->chute = chute->GetHandle();
    controller->slideChute = slide->GetHandle();
    controller->drum = drum->GetHandle();
    controller->glass1 = tray->GetHandle();
    controller->redBall = Art::Get().Ball(0);
    zs::Handle frontHandle = front->GetHandle();
    controller->ballTemplate = [backRef = zs::ObjectRef(back), frontHandle,
                                k](Vec2 design) -> Object* {
        Object* parent = backRef.Get();
        if (!parent) return nullptr;
        World* cw = &parent->GetWorld();
        float d = G::kDrawBallRadius * 2 * k;
        Object* ball =
            build_kit::Make(*cw, parent, "DrawBall", design - parent->WorldPosition(), {d, d});
        ball->SetTag("drawball");
        ball->AddComponent<zs::Image>()->sprite = Art::Get().Ball(3);
        zs::Label* text = build_kit::Text(*cw, ball, "Text", {0, 0}, {d * 0.8f, d * 0.6f}, "",
                                          BallNumberFont(d), {60, 30, 0, 255});
        text->bold = true;
        auto* c = ball->AddComponent<zs::CircleCollider>();
        c->radius = G::kDrawBallRadius;
        c->layer = G::kDrawBallLayer;
        c->density = 4;
        c->friction = 0.6f;
        c->restitution = 0.15f;
        auto* rb = ball->AddComponent<zs::Rigidbody>();
        rb->angularDamping = 2;
        auto* dbp = ball->AddComponent<DrawBallPhysics>();
        dbp->frontLayer = frontHandle;
        return ball;
    };
    controllerOut = controller;
}

void BuildResults(World& w, Object* root, Controller* controller) {
    auto* ui = root->AddComponent<LottoUIHandler>();
    zs::Ref<LottoUIHandler> ref(ui);
    (void)controller;

    // The camera's blur: softens the machine under the results.
    Object* cam = build_kit::Make(w, root, "MainCamera", {0, 0}, {1080, 1920});
    cam->AddComponent<zs::Image>()->color = {14, 8, 34, 0};
    cam->AddComponent<zs::BackdropBlur>();
    cam->AddComponent<CameraBlur>();

    zs::Label* title =
        Heading(w, root, "Title", {0, -740}, {700, 90}, "LIVE DRAW", 72, {255, 220, 96, 255});
    ui->SkipButton = Button(w, root, "SkipButton", {400, -740}, {200, 90}, "SKIP",
                            build_kit::Call(ref, &LottoUIHandler::OnClickSkipButton), Look::Grey)
                         ->GetHandle();

    Object* end = Card(w, root, "endBackground", {0, 60}, {1000, 1500}, false);
    zs::Tween appear;
    appear.duration = 0.4f;
    appear.animateScale = true;
    appear.fromScale = {0.9f, 0.9f};
    appear.toScale = {1, 1};
    end->AddComponent<zs::Animator>()->states["Appear"] = appear;
    ui->endBackground = end->GetHandle();

    Object* winBack = build_kit::Make(w, root, "winningBackgr", {0, -420}, {960, 250});
    winBack->AddComponent<zs::Image>()->color = {255, 255, 255, 0};
    zs::Tween grow;
    grow.duration = 0.5f;
    grow.animateColor = true;
    grow.fromColor = {255, 200, 80, 0};
    grow.toColor = {255, 200, 80, 90};
    grow.animateScale = true;
    grow.fromScale = {0.3f, 1};
    grow.toScale = {1, 1};
    winBack->AddComponent<zs::Animator>()->states["winning_backgr"] = grow;
    winBack->GetComponent<zs::Image>()->cornerRadius = 50;
    ui->winningBackgr = winBack->GetHandle();

    Object* winning = build_kit::Make(w, root, "winningParent", {0, -400}, {960, 200}, false);
    for (int i = 0; i < 6; ++i) {
        float x = (float(i) - 2.5f) * 150 + (i == 5 ? 30 : 0);
        Object* b = Ball(w, winning, "Winning" + std::to_string(i + 1), {x, 0}, 130,
                         Art::Get().Ball(i == 5 ? 0 : 3));
        b->GetComponentInChildren<zs::Label>(true)->fontSize = BallNumberFont(130);
        AddFade(b, "Win_transpare");
    }
    ui->winningParent = winning->GetHandle();

    // The player's line(s): shown during the draw at the top, sliding down for the results.
    // (Between the title and the drum's rim during the draw; a little larger in the results.)
    Object* selected = build_kit::Make(w, root, "selectedParent", {0, -668}, {960, 100});
    zs::Tween lineDown = Slide({0, -668}, {0, -200}, 0.5f);
    lineDown.animateScale = true;
    lineDown.fromScale = {1, 1};
    lineDown.toScale = {1.15f, 1.15f};
    selected->AddComponent<zs::Animator>()->states["Selected_down"] = lineDown;
    ui->selectedParent = selected->GetHandle();
    ui->SelectGrid =
        ResultRow(w, selected, "SelectGrid", {0, 0}, 74, "transpare_select")->GetHandle();

    // Two or three lines sit small above the drum during the draw, where the title was
    // (between the close and skip buttons), and grow as they slide down under the winning
    // numbers, clear of the banner below.
    Object* multi = build_kit::Make(w, root, "DoubleLine", {0, -712}, {640, 170}, false);
    zs::Tween down = Slide({0, -712}, {0, -148}, 0.5f);
    down.animateScale = true;
    down.fromScale = {1, 1};
    down.toScale = {1.72f, 1.72f};
    multi->AddComponent<zs::Animator>()->states["selected_down_extra"] = down;
    ui->DoubleLine = multi->GetHandle();
    title->GetObject().AddComponent<TitleClearOfLines>()->lines = multi->GetHandle();
    ui->SelectGrid1 =
        ResultRow(w, multi, "SelectGrid1", {0, -54}, 50, "transpare_select")->GetHandle();
    ui->SelectGrid2 =
        ResultRow(w, multi, "SelectGrid2", {0, 0}, 50, "transpare_select")->GetHandle();
    ui->SelectGrid3 =
        ResultRow(w, multi, "SelectGrid3", {0, 54}, 50, "transpare_select", false)->GetHandle();

    Object* win = build_kit::Make(w, root, "winContainer", {0, 250}, {1000, 700}, false);
    Heading(w, win, "Banner", {0, -210}, {900, 90}, "YOU WON!", 76, {255, 220, 96, 255});
    Object* yours = build_kit::Make(w, win, "yourWinning", {0, -125}, {900, 70}, false);
    Heading(w, yours, "Text", {0, 0}, {900, 70}, "YOUR WINNINGS", 44);
    ui->yourWinning = yours->GetHandle();
    zs::Image* icon = nullptr;
    ui->rewardPanel = PrizePanel(w, win, 1, ui->rewardText1, &icon)->GetHandle();
    ui->currencyIcon = icon;
    ui->rewardPanel2 = PrizePanel(w, win, 2, ui->rewardText2, nullptr)->GetHandle();
    ui->rewardPanel3 = PrizePanel(w, win, 3, ui->rewardText3, nullptr)->GetHandle();
    ui->JackpotObj1 = JackpotPanel(w, win, 1, ui->JackpotAmount1)->GetHandle();
    ui->JackpotObj2 = JackpotPanel(w, win, 2, ui->JackpotAmount2)->GetHandle();
    ui->JackpotObj3 = JackpotPanel(w, win, 3, ui->JackpotAmount3)->GetHandle();
    ui->dollar = Art::Get().IconSprite(Icon::Dollar);
    ui->winContainer = win->GetHandle();
    ui->playAgainButton =
        Button(w, win, "playAgainButton", {0, 400}, {560, 130}, "PLAY AGAIN",
               build_kit::Call(ref, &LottoUIHandler::playAgain), Look::Green, false)
            ->GetHandle();

    // The small print for the draw's seed: empty until the server publishes one.
    ui->seedText =
        build_kit::Text(w, root, "SeedText", {0, 790}, {940, 36}, "", 26, {255, 255, 255, 150});

    Object* lose = build_kit::Make(w, root, "looseContainer", {0, 250}, {1000, 700}, false);
    Heading(w, lose, "Banner", {0, -150}, {900, 100}, "NO WIN THIS TIME", 72);
    Heading(w, lose, "Text", {0, -40}, {900, 80}, "Better luck in the next draw!", 44,
            {255, 230, 150, 255});
    ui->looseContainer = lose->GetHandle();
    ui->playAgainButton_loose =
        Button(w, lose, "playAgainButton_loose", {0, 400}, {560, 130}, "PLAY AGAIN",
               build_kit::Call(ref, &LottoUIHandler::playAgain), Look::Green, false)
            ->GetHandle();

    // Back to the main menu at any time, over everything else of the scene.
    Button(w, root, "CloseButton", {-440, -740}, {140, 100}, "X",
           build_kit::Call(ref, &LottoUIHandler::CloseOnClick), Look::Grey);
}

}  // namespace

void BuildLotteryDrawScene(World& w) {
    EnsurePersistentObjects(w);
    Object* root = Backdrop(w, "LotteryDraw");
    Controller* controller = nullptr;
    zs::Handle front;
    BuildMachine(w, root, controller, front);
    BuildResults(w, root, controller);
    RaiseMenuCanvas(w);
}

}  // namespace zestory
