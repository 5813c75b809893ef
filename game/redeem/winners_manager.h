#pragma once
// The winners board: each showing asks the server for the whole winners list and
// fills the rows with the winners' photos, names ("First L."), amounts and, for
// gift cards, the card's icon.
//
// Row layout (scene data), under the row's first child, the row panel:
//   child 0  a frame; its first child's first child has the Image of the photo
//   child 1  the name label
//   child 2  the gift-card icon's Image (hidden unless a card is shown)
//   child 3  the amount label
//
// Photos arrive as winner-screen image strings and are decoded under the JPEG
// limits of platform/media/image_io.h: a hostile record shows no picture (or stops the
// filling where it cannot be read), never a crash or a stall.
#include <string>
#include <vector>

#include "backend/screens.h"
#include "platform/media/texture.h"
#include "platform/object/world.h"
#include "platform/widgets/widgets.h"

namespace zestory {

class WinnersManager : public zs::Component, public WinnersBoard {
    ZS_COMPONENT(WinnersManager)
  public:
    // ---------------------------------------------------------------- scene data
    zs::Handle LoadingScreen;
    std::vector<zs::Handle> users;          // the rows, in display order
    std::vector<zs::Sprite> GiftCardIcons;  // each named after the prize it stands for
    zs::Handle EmptyNotice;  // shown for an empty list, or when no row could be shown

    // ---------------------------------------------------------------- operations
    // Each showing asks for the list.
    void OnEnable() override;
    // The "get_all_winners" reply split into records.
    void SetData(std::vector<std::string> winnersData) override;
    void OnClickBackButton();

    // Records that could not be read in the last SetData (for tests and the log).
    size_t rejectedRecords = 0;

  private:
    // Fills row `i` from one record; false when the record cannot be read.
    bool FillRow(size_t i, const std::string& record);
};

}  // namespace zestory
