// Stand-ins for the SDK's entry points that record each call, and a resolver
// that hands them to SdkBinding::bindWith, optionally leaving names out.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "app/shell/sdk_binding.h"

namespace zq::test {

struct FakeSdk {
  static std::vector<std::string>& calls();
  /// Results of the calls that report success or a value.
  static int initDllForFI;
  static int beginVideo;
  static int vparamWidth, vparamHeight;        // GetVParam before the format dialog
  static int newWidth, newHeight;              // after it
  static void reset();
  /// Resolver over the fakes, without the names in `missing`.
  static app::SdkBinding::Resolver resolver(std::set<std::string> missing = {});
};

}  // namespace zq::test
