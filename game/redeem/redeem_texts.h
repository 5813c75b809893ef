#pragma once
// What both redemption screens say. The e-mails themselves are the server's: it sends them
// once it has made the redemption.
#include <string>
#include <string_view>

namespace zestory::RedeemTexts {

inline constexpr std::string_view kNotSetUp =
    "Redemption is not set up yet.\nPlease try again later.";
// No answer from the server: nothing was taken.
inline constexpr std::string_view kFailed =
    "An error occured. Please try again after a few moments.";
inline constexpr std::string_view kEmailsDiffer = "Error! Your emails does not match.\nTry again!";
// A typed address that is no mailbox (checked before anything is sent).
inline constexpr std::string_view kNoMailbox = "Error! Your email is not valid.\nTry again!";
inline constexpr std::string_view kCashBlank =
    "Error! One or more Email field(s) blank.\nTry again!";
inline constexpr std::string_view kGiftBlank =
    "Error! One or more Email field(s) are blank.\nTry again!";
// The busy overlay while the server has not answered, and while anything else loads.
inline constexpr std::string_view kSending = "Sending your request...";
inline constexpr std::string_view kWaiting = "Please wait...";

// The error panel's text for a redemption the server refused (its "Error! ..." reply), or for
// one that got no answer (empty): either way nothing was taken.
inline std::string RefusalText(std::string_view refusal) {
    if (refusal.empty()) return std::string(kFailed);
    if (refusal.find("not set up") != std::string_view::npos) return std::string(kNotSetUp);
    std::string_view why = refusal;
    if (why.starts_with("Error! ")) why.remove_prefix(7);
    return "Your request was not accepted: " + std::string(why) +
           ".\nNothing was taken from your balance.";
}

}  // namespace zestory::RedeemTexts
