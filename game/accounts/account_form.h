#pragma once
// The desktop sign-in kits' first-sign-in form: first name, last name, e-mail and
// an optional picture file. While it lives it is the kits' form presenter.
#include <string>

#include "platform/object/world.h"
#include "platform/services/sign_in_kit.h"
#include "platform/widgets/widgets.h"

namespace zestory {

class AccountForm : public zs::Component {
    ZS_COMPONENT(AccountForm)
  public:
    zs::Handle Panel;  // shown while the form asks
    zs::Ref<zs::Label> Title, Error;
    zs::Ref<zs::InputField> FirstName, LastName, Email, Picture;

    void OnCreate() override;
    void OnDestroyed() override;

    // A kit asks for `provider`'s account details.
    void Ask(const std::string& provider, zs::SignInKit::Answer answer);
    void OnClickOk();
    void OnClickCancel();
    bool IsAsking() const { return static_cast<bool>(answer_); }

    // What the form refuses, or "" when the details may go to the kit.
    static std::string Check(const zs::AccountDetails& d);

  private:
    // What the fields hold now, trimmed.
    zs::AccountDetails Details() const;
    // A field was edited: a refusal shown goes once what it asked for is fixed.
    void OnFieldChanged();
    zs::SignInKit::Answer answer_;
};

}  // namespace zestory
