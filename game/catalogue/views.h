#pragma once
// What the player state and the catalogue tell the layers above them, declared here
// so that core/ needs none of them: the menu canvas, the backend client and the
// scratch lobby implement these, and the catalogue's save calls them.
namespace zestory {

// The main menu's balances and name. The menu canvas registers itself while it is
// the live instance; other layers call it through `instance`.
class MenuView {
  public:
    static inline MenuView* instance = nullptr;

    // Shows both balances of the player state.
    virtual void UpdateUserCurrency() = 0;
    // Shows the player's name from the player state.
    virtual void UpdateUserName() = 0;
    // The profile editor's save went through; a menu without an editor has nothing to end.
    virtual void EditProfileIsDone() {}
    // The save did not go through: refused by the server, or it never reached it.
    virtual void EditProfileFailed(bool refusedByServer) { (void)refusedByServer; }
    // The server refused the player's session: back to the sign-in screen.
    virtual void SignedOut() {}

  protected:
    ~MenuView() = default;
};

// Where a catalogue save sends the wallet: the backend client, while it is the live one.
class WalletStore {
  public:
    static inline WalletStore* instance = nullptr;

    // Pushes coins, dollars and tickets of the player state to the server.
    virtual void SaveUserDataForScratch() = 0;

  protected:
    ~WalletStore() = default;
};

// The scratch lobby's balance labels; the catalogue finds the one in the current world.
class ScratchLobbyView {
  public:
    virtual void UpdateCurrencyData() = 0;

  protected:
    ~ScratchLobbyView() = default;
};

}  // namespace zestory
