// One private X server for a whole test program: started before its first
// test, stopped after its last; `xvfb` points at it meanwhile. A test program
// registers it once: ::testing::AddGlobalTestEnvironment(new XvfbEnvironment).
#pragma once

#include <gtest/gtest.h>

#include "tests/gstreamer/private_xvfb.h"

namespace zq::test {

inline PrivateXvfb* xvfb = nullptr;

class XvfbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    xvfb = new PrivateXvfb();
    ASSERT_TRUE(xvfb->start()) << "Xvfb did not start";
  }
  void TearDown() override {
    delete xvfb;
    xvfb = nullptr;
  }
};

}  // namespace zq::test
