/*
 * Asks the player for account details on behalf of a sign-in kit and hands them back through the
 * callback the kit passed in. The component is the kits' form presenter while it lives. A request
 * stores its callback and opens the panel; OK, Cancel, a newer request or destruction calls that
 * callback, and a stored callback is what marks a request as pending.
 */
#include "accounts/account_form.h"

#include <algorithm>

namespace zestory {

void AccountForm::OnCreate() {
    zs::Ref<AccountForm> self(this);
    zs::SignInKit::SetFormPresenter([self](const std::string& provider, zs::SignInKit::Answer a) {
        if (AccountForm* f = self.Get()) return f->Ask(provider, std::move(a));
        a(std::nullopt);  // no form on screen: the sign-in is cancelled
    });
}

// A pending request is answered with nothing, so the kit is not left waiting for a form that is
// gone.
void AccountForm::OnDestroyed() {
    if (answer_) {
        auto a = std::move(answer_);
        answer_ = nullptr;
        a(std::nullopt);
    }
    zs::SignInKit::SetFormPresenter(nullptr);
}

void AccountForm::Ask(const std::string& provider, zs::SignInKit::Answer answer) {
    if (answer_) answer_(std::nullopt);  // a second request replaces the first
    answer_ = std::move(answer);
    std::string name = provider == "google" ? "Google" : "Facebook";
    if (auto* t = Title.Get()) t->text = "Sign in with " + name;
    for (auto* f : {FirstName.Get(), LastName.Get(), Email.Get(), Picture.Get()})
        if (f) f->text.clear();
    if (zs::Object* p = GetWorld().Get(Panel)) p->Show();
    if (zs::Object* o = GetWorld().Get(Title.GetHandle()))
        if (auto* t = o->GetComponent<zs::Label>()) t->text = "Sign in with " + name;
    if (zs::Object* o = GetWorld().Get(Error.GetHandle()))
        if (auto* e = o->GetComponent<zs::Label>()) e->text.clear();
    zs::Ref<AccountForm> self(this);
    for (auto* f : {FirstName.Get(), LastName.Get(), Email.Get(), Picture.Get()})
        if (f)
            f->onValueChanged = [self](const std::string&) {
                if (AccountForm* form = self.Get()) form->OnFieldChanged();
            };
}

namespace {
// Strips spaces and tabs from both ends and keeps inner ones; a text of blanks alone becomes
// empty.
std::string Trimmed(std::string s) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.back())) s.pop_back();
    size_t i = 0;
    while (i < s.size() && blank(s[i])) ++i;
    return s.substr(i);
}
}  // namespace

// Reports one problem at a time, first name before e-mail. An address needs something on both
// sides of its first @ and no space: a@b passes, @b and a@ do not. Last name and picture may stay
// empty.
std::string AccountForm::Check(const zs::AccountDetails& d) {
    if (d.firstName.empty()) return "Please enter your first name.";
    size_t at = d.email.find('@');
    if (d.email.empty() || at == 0 || at == std::string::npos || at + 1 >= d.email.size() ||
        d.email.find(' ') != std::string::npos)
        return "Please enter your e-mail address.";
    return "";
}

zs::AccountDetails AccountForm::Details() const {
    auto text = [](const zs::Ref<zs::InputField>& f) {
        const zs::InputField* field = f.Get();
        return field ? Trimmed(field->text) : std::string();
    };
    return {text(FirstName), text(LastName), text(Email), text(Picture)};
}

// A message goes as soon as Check would say something else, so filling in the first name clears it
// even while the e-mail is still empty.
void AccountForm::OnFieldChanged() {
    zs::Label* e = Error.Get();
    // Another problem, if any, is told at the next press of the button, not while typing.
    if (e && !e->text.empty() && Check(Details()) != e->text) e->text.clear();
}

void AccountForm::OnClickOk() {
    if (!answer_) return;
    zs::AccountDetails d = Details();
    if (std::string why = Check(d); !why.empty()) {
        if (auto* e = Error.Get()) e->text = why;
        return;
    }
    if (zs::Object* p = GetWorld().Get(Panel)) p->Hide();
    // The callback is taken out before it is called, so a new request made from inside it is
    // stored and not wiped.
    auto a = std::move(answer_);
    answer_ = nullptr;
    a(d);
}

void AccountForm::OnClickCancel() {
    if (zs::Object* p = GetWorld().Get(Panel)) p->Hide();
    if (!answer_) return;
    auto a = std::move(answer_);
    answer_ = nullptr;
    a(std::nullopt);
}

}  // namespace zestory
