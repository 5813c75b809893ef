/*
 * Fills the profile form from the player state when it is enabled, and on save writes the form
 * back to the player state without waiting for the server. OnClickSaveData keeps the earlier
 * profile in before_ and the submitted one in sent_, then calls the database manager. The outcome
 * comes back through MenuCanvas: EditProfileDone drops both copies, while EditProfileFailed uses
 * them to undo the change.
 */
#include "accounts/edit_profile.h"

#include "accounts/menu_canvas.h"
#include "backend/database_manager.h"
#include "core/game_manager.h"

namespace zestory {

void EditProfile::OnEnable() {
    GameManager* gm = GameManager::instance;
    if (!gm) return;
    if (auto* f = UserFirstName.Get()) f->text = gm->firstName;
    if (auto* f = UserLastName.Get()) f->text = gm->lastName;
    if (auto* f = UserEmail.Get()) f->text = gm->_email;
    if (auto* f = UserContactNumber.Get()) f->text = gm->phone_number;
    // The picture comes from the menu's image, looked up through its object; if any link is
    // missing, the form keeps the sprite it had.
    if (MenuCanvas* menu = MenuCanvas::instance)
        if (zs::Object* o = GetWorld().Get(menu->UserImage.GetHandle()))
            if (auto* from = o->GetComponent<zs::Image>())
                if (auto* to = UserImage.Get()) to->sprite = from->sprite;
}

void EditProfile::OnClickSaveData() {
    zs::InputField *first = UserFirstName.Get(), *last = UserLastName.Get(),
                   *phone = UserContactNumber.Get(), *email = UserEmail.Get();
    // A field that cannot be found counts as an empty one: the error overlay shows and the player
    // state stays untouched.
    if (!first || !last || !phone || !email || first->text.empty() || last->text.empty() ||
        phone->text.empty() || email->text.empty()) {
        if (zs::Object* t = GetWorld().Get(ErrorText))
            if (auto* l = t->GetComponent<zs::Label>())
                l->text = "Error! Input Field(s) can not be empty.";
        if (zs::Object* e = GetWorld().Get(ErrorScreen)) e->Show();
        return;
    }
    GameManager* gm = GameManager::instance;
    if (!gm) return;
    // Only the first of saves in a row knows the profile the server holds.
    if (!before_) before_ = Profile{gm->firstName, gm->lastName, gm->_email, gm->phone_number};
    // sent_ is replaced by each save while before_ stays. Saving B and then C over A with no
    // answer in between leaves before_ at A and sent_ at C, so a failure then restores A.
    sent_ = Profile{first->text, last->text, email->text, phone->text};
    gm->firstName = first->text;
    gm->lastName = last->text;
    gm->_email = email->text;
    gm->phone_number = phone->text;
    if (DatabaseManager* db = DatabaseManager::instance) db->EditUserProfile();
    if (zs::Object* s = GetWorld().Get(StatusScreen)) s->Show();
    // A new save starts from the progress text, not the last one's success.
    if (zs::Object* t = GetWorld().Get(StatusText)) t->Show();
    if (zs::Object* d = GetWorld().Get(SuccessDialogue)) d->Hide();
}

// StatusScreen stays up: the success dialogue takes the place of the progress text only, and the
// next save swaps the two back.
void EditProfile::EditProfileDone() {
    before_.reset();
    sent_.reset();
    if (zs::Object* t = GetWorld().Get(StatusText)) t->Hide();
    if (zs::Object* d = GetWorld().Get(SuccessDialogue)) d->Show();
}

void EditProfile::EditProfileFailed(bool refusedByServer) {
    GameManager* gm = GameManager::instance;
    // The refused values go, unless something else has changed the profile meanwhile.
    if (gm && before_ && sent_ &&
        Profile{gm->firstName, gm->lastName, gm->_email, gm->phone_number} == *sent_) {
        gm->firstName = before_->firstName;
        gm->lastName = before_->lastName;
        gm->_email = before_->email;
        gm->phone_number = before_->phone;
    }
    // Both copies go even when nothing was restored, so the next save takes a fresh before_ from
    // the player state.
    before_.reset();
    sent_.reset();
    if (zs::Object* s = GetWorld().Get(StatusScreen)) s->Hide();
    if (zs::Object* t = GetWorld().Get(ErrorText))
        if (auto* l = t->GetComponent<zs::Label>())
            l->text = refusedByServer ? kRefusedText : kUnreachableText;
    if (zs::Object* e = GetWorld().Get(ErrorScreen)) e->Show();
}

}  // namespace zestory
