// Sends one e-mail to a local test server and returns from main, for the test that
// the process ends promptly after its last send:
//   mail_exit_probe PORT CA_FILE USER PASSWORD
// prints "sent" (or "failed: why") once the send has ended.
#include <chrono>
#include <iostream>
#include <string>

#include "platform/net/mail.h"
#include "platform/object/log.h"
#include "platform/object/world.h"

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    zs::Log::SetQuiet(true);
    zs::World world;
    zs::MailServer server;
    server.host = "localhost";
    server.port = std::stoi(argv[1]);
    server.caFile = argv[2];
    server.user = argv[3];
    server.password = argv[4];
    server.timeoutSeconds = 10;
    zs::MailMessage m{"support@zestory.test", "player@example.test", "Withdraw Confirmation",
                      "Congrats again!"};
    auto send = zs::Mail::Send(server, m);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!send->IsDone() && std::chrono::steady_clock::now() < until) {
        zs::Mail::WaitForActivity(5);
        world.Step(1.0 / 60);
    }
    if (send->Ok())
        std::cout << "sent" << std::endl;
    else
        std::cout << "failed: " << send->Error() << std::endl;
    return send->Ok() ? 0 : 1;
}
