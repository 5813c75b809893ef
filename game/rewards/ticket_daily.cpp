#include "rewards/ticket_daily.h"

namespace zestory {

void TicketDaily::OnFirstFrame() {}
void TicketDaily::OnFrame() {}
void TicketDaily::OnClickGetFreeTickets() {}
zs::Task TicketDaily::GetTicketsTime() {
    co_return;
}
zs::Task TicketDaily::UpdateTicketsTimeStamp() {
    co_return;
}

}  // namespace zestory
