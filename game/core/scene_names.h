#pragma once
// The names of the game's scenes, in one place: every scene builder registers under
// one of these and every load asks for one of these. `kAllScenes` lists them all;
// tests/scenes checks that each is registered and that no button loads another.
#include <array>
#include <string_view>

namespace zestory::SceneNames {

inline constexpr std::string_view Login = "Login";                // sign-in, main menu and lobby
inline constexpr std::string_view Scratch = "Scratch";            // scratch lobby and every ticket
inline constexpr std::string_view LottoMachine = "LottoMachine";  // picking line 1
inline constexpr std::string_view WinningNumbers = "WinningNumbers";    // draw countdown
inline constexpr std::string_view SecondLineLotto = "SecondLineLotto";  // picking line 2
inline constexpr std::string_view ThirdLineLotto = "ThirdLineLotto";    // picking line 3
inline constexpr std::string_view LotteryDraw = "LotteryDraw";          // draw machine and results

inline constexpr std::array<std::string_view, 7> kAllScenes{
    Login, Scratch, LottoMachine, WinningNumbers, SecondLineLotto, ThirdLineLotto, LotteryDraw};

}  // namespace zestory::SceneNames
