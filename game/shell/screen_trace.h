#pragma once
// A trace of what the window shows, for tests that drive the real window from
// outside (tests/x11): after each frame, when the summary changed, one JSON line
// is appended to a file:
//   {"scene":"Login","shown":["LoginScreen",...],"name":"Ann L.","coins":"0",
//    "dollars":"$0","tickets":"10","status":"Loading...","result":"",
//    "targets":{"FBLoginButton":[x,y],...},"overlay":[l,t,r,b]}
// Positions are in design units (1080 x 1920, y down).
#include <fstream>
#include <string>

#include "platform/object/world.h"

namespace zestory {

class ScreenTrace {
  public:
    explicit ScreenTrace(const std::string& path);
    void AfterFrame(zs::World& world);
    // The summary of the world now (one JSON object).
    static std::string Summary(zs::World& world);

  private:
    std::ofstream out_;
    std::string last_;
};

}  // namespace zestory
