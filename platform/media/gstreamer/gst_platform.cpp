// Placeholder until the GStreamer backend lands: a platform with no devices.
#include "platform/media/media_platform.h"

namespace zq::media {
namespace {

class NoDevices : public DeviceEnumerator {
 public:
  HResult createClassEnumerator(DeviceCategory, std::vector<std::shared_ptr<Moniker>>&) override {
    return kFalse;
  }
};

class NoDevicePlatform : public Platform {
 public:
  std::unique_ptr<DeviceEnumerator> createDeviceEnumerator() override {
    return std::make_unique<NoDevices>();
  }
  std::shared_ptr<Graph> createGraph() override { return nullptr; }
  std::unique_ptr<CaptureGraphBuilder> createCaptureGraphBuilder() override { return nullptr; }
  std::shared_ptr<SampleGrabber> createSampleGrabber() override { return nullptr; }
  std::shared_ptr<Renderer> createRenderer() override { return nullptr; }
  bool windowClientSize(WindowHandle, int&, int&) override { return false; }
};

}  // namespace

std::shared_ptr<Platform> createDefaultPlatform() { return std::make_shared<NoDevicePlatform>(); }

}  // namespace zq::media
