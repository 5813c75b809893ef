#pragma once
// The profile editor: first name, last name, e-mail and phone number, saved to
// the server through the backend client.
#include <optional>
#include <string>

#include "platform/object/world.h"
#include "platform/widgets/widgets.h"

namespace zestory {

class EditProfile : public zs::Component {
    ZS_COMPONENT(EditProfile)
  public:
    zs::Ref<zs::InputField> UserFirstName, UserLastName, UserContactNumber, UserEmail;
    zs::Ref<zs::Image> UserImage;
    zs::Handle SaveButton;
    zs::Handle StatusScreen;     // the saving overlay
    zs::Handle StatusText;       // its progress text
    zs::Handle SuccessDialogue;  // shown once the server has stored the profile
    zs::Handle ErrorScreen;
    zs::Handle ErrorText;  // carries the error overlay's label

    void OnEnable() override;
    void OnClickSaveData();
    void EditProfileDone();
    // The save failed: the player state gets back the profile it had before the save,
    // the saving overlay goes and the error overlay says why (the form keeps what was
    // typed, so it can be corrected or closed).
    void EditProfileFailed(bool refusedByServer);

    static constexpr const char* kRefusedText =
        "Error! Your profile was not saved. Check your details and try again.";
    static constexpr const char* kUnreachableText =
        "Error! Your profile was not saved: the server could not be reached.";

  private:
    struct Profile {
        std::string firstName, lastName, email, phone;
        bool operator==(const Profile&) const = default;
    };
    // The player state's profile before the save on its way, and what that save sent.
    std::optional<Profile> before_, sent_;
};

}  // namespace zestory
