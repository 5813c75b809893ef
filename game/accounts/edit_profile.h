#pragma once
// The profile editor: first name, last name, e-mail and phone number, saved to
// the server through the backend client.
#include "platform/widgets.h"
#include "platform/world.h"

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
};

}  // namespace zestory
