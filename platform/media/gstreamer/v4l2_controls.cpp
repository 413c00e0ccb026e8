// Camera property pages of a V4L2 camera: its user controls through the
// control ioctls. The node is opened per call, so the controls work whether
// or not the capture pipeline holds the camera.
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/media/gstreamer/gst_internal.h"

namespace zq::media::gst {
namespace {

// Repeats the ioctl while a signal interrupts it (EINTR), so callers see only real failures;
// returns the ioctl's result.
int xioctl(int fd, unsigned long request, void* arg) {
  int r;
  do r = ::ioctl(fd, request, arg);
  while (r < 0 && errno == EINTR);
  return r;
}

class FileDescriptor {
 public:
  // fd_ is -1 when the node cannot be opened; every caller checks get() before any ioctl, and the
  // destructor closes only a valid descriptor.
  explicit FileDescriptor(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

class V4l2Controls : public CameraControls {
 public:
  explicit V4l2Controls(std::string path) : path_(std::move(path)) {}

  std::vector<CameraControl> list() override {
    std::vector<CameraControl> out;
    FileDescriptor fd(path_);
    if (fd.get() < 0) return out;
    v4l2_queryctrl q{};
    // The flag with id 0 asks the driver for its first control; each later call returns the
    // control after q.id, and the loop stops when the ioctl fails.
    q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    while (xioctl(fd.get(), VIDIOC_QUERYCTRL, &q) == 0) {
      // Only controls that can be set and are integer, boolean or menu are offered; disabled and
      // read-only ones are skipped.
      const bool usable = !(q.flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY)) &&
                          (q.type == V4L2_CTRL_TYPE_INTEGER || q.type == V4L2_CTRL_TYPE_BOOLEAN ||
                           q.type == V4L2_CTRL_TYPE_MENU);
      if (usable) {
        CameraControl c;
        c.id = q.id;
        // The name is a fixed array that need not end in a NUL, so its length is capped at the
        // array size.
        c.name.assign(reinterpret_cast<const char*>(q.name), strnlen(reinterpret_cast<const char*>(q.name), sizeof q.name));
        c.minimum = q.minimum;
        c.maximum = q.maximum;
        // A step of zero is reported as 1.
        c.step = q.step > 0 ? q.step : 1;
        c.defaultValue = q.default_value;
        c.isBoolean = q.type == V4L2_CTRL_TYPE_BOOLEAN;
        v4l2_control value{};
        value.id = q.id;
        // When the current value cannot be read, the default stands in for it.
        c.value = xioctl(fd.get(), VIDIOC_G_CTRL, &value) == 0 ? value.value : q.default_value;
        out.push_back(std::move(c));
      }
      // The returned id is the control just found; adding the flag asks for the one after it.
      q.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
    }
    return out;
  }

  HResult set(uint32_t id, int value) override {
    FileDescriptor fd(path_);
    if (fd.get() < 0) return kFail;
    v4l2_control c{};
    c.id = id;
    c.value = value;
    return xioctl(fd.get(), VIDIOC_S_CTRL, &c) == 0 ? kOk : kFail;
  }

 private:
  std::string path_;
};

}  // namespace

std::shared_ptr<CameraControls> createV4l2Controls(const std::string& devicePath) {
  return std::make_shared<V4l2Controls>(devicePath);
}

}  // namespace zq::media::gst
