// A V4L2 camera in user space, for tests that run the real v4l2src: this
// file interposes the system calls v4l2src makes on its device node (stat,
// open, ioctl, mmap, dup, close) for one path, ZQ_TEST_V4L2_NODE. While a file
// exists at that path it answers as a capture device streaming 320x240 YUYV
// at 30 frames a second. When the file is removed it answers as the kernel
// does for an unplugged camera: the node no longer exists, the open
// descriptor polls as an error and every ioctl fails with ENODEV.
//
// Linked into a test executable that exports its symbols, the plugin's calls
// bind here first; everything that is not the fake node goes on to the C
// library.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/gstreamer/vanishing_v4l2_node.h"

namespace {

constexpr unsigned kWidth = 320, kHeight = 240, kFrameBytes = kWidth * kHeight * 2;
constexpr unsigned kMaxBuffers = 8;

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

int realClose(int fd) {
  static auto real = next<int (*)(int)>("close");
  return real(fd);
}

struct Buffer {
  bool queued = false;
};

struct Camera {
  std::mutex mutex;
  bool running = false;      // the camera's clock thread runs
  std::map<int, int> peers;  // descriptor open on the node (dups too) -> its peer
  int streamingFd = -1;      // the descriptor that started streaming
  std::vector<Buffer> buffers;
  unsigned sequence = 0;
};

Camera& camera() {
  static Camera* c = new Camera;  // lives until exit: calls may come late
  return *c;
}

const char* nodePath() { return std::getenv("ZQ_TEST_V4L2_NODE"); }

bool isNode(const char* path) {
  const char* node = nodePath();
  return node && path && std::strcmp(node, path) == 0;
}

bool nodeExists() {
  const char* node = nodePath();
  return node && access(node, F_OK) == 0;
}

bool isCameraFd(int fd) {
  std::lock_guard lock(camera().mutex);
  return camera().peers.count(fd) > 0;
}

// The descriptor v4l2src polls: one end of a socket pair whose other end
// (the peer) writes a byte for each frame the camera has ready, so it polls
// readable as a device with a filled buffer does. When the camera goes, the
// peer closes with a byte unread: the connection is reset, and the error
// stays on the descriptor, so poll reports POLLERR from then on, as for a
// device the kernel has unregistered.
int openCameraSocket(int& peer) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
  peer = pair[1];
  return pair[0];
}

// Called with the camera's lock held, once the node is gone.
void unplug(Camera& c) {
  std::set<int> closed;
  for (auto& [fd, peer] : c.peers) {
    if (peer < 0) continue;
    if (!closed.count(peer)) {
      send(fd, "x", 1, MSG_DONTWAIT | MSG_NOSIGNAL);  // left unread: the close resets
      realClose(peer);
      closed.insert(peer);
    }
    peer = -1;
  }
}

// The camera's clock: a thread that readies a frame every 33 ms while the
// device streams, and notices at once when the node goes away (the kernel
// learns of an unplug when it happens, not at the next call).
void run() {
  Camera& c = camera();
  timespec due{};
  clock_gettime(CLOCK_MONOTONIC, &due);
  for (int tick = 0;; ++tick) {
    {
      std::lock_guard lock(c.mutex);
      if (c.peers.empty()) {
        c.running = false;
        return;
      }
      if (!nodeExists()) {
        unplug(c);
      } else if (tick % 6 == 0 && c.streamingFd >= 0) {
        const int peer = c.peers[c.streamingFd];
        if (peer >= 0) send(peer, "f", 1, MSG_DONTWAIT | MSG_NOSIGNAL);
      }
    }
    due.tv_nsec += 5555555;  // six ticks a frame
    if (due.tv_nsec >= 1000000000L) {
      due.tv_nsec -= 1000000000L;
      ++due.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
  }
}

int fail(int error) {
  errno = error;
  return -1;
}

void fillFormat(v4l2_format& f) {
  f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  f.fmt.pix = {};
  f.fmt.pix.width = kWidth;
  f.fmt.pix.height = kHeight;
  f.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
  f.fmt.pix.field = V4L2_FIELD_NONE;
  f.fmt.pix.bytesperline = kWidth * 2;
  f.fmt.pix.sizeimage = kFrameBytes;
  f.fmt.pix.colorspace = V4L2_COLORSPACE_SRGB;
}

int cameraIoctl(int fd, unsigned long request, void* arg) {
  Camera& c = camera();
  std::unique_lock lock(c.mutex);
  if (!nodeExists()) {
    unplug(c);
    return fail(ENODEV);
  }
  switch (request) {
    case VIDIOC_QUERYCAP: {
      auto* cap = static_cast<v4l2_capability*>(arg);
      *cap = {};
      std::strcpy(reinterpret_cast<char*>(cap->driver), "uvcvideo");
      std::strcpy(reinterpret_cast<char*>(cap->card), "Test Camera");
      std::strcpy(reinterpret_cast<char*>(cap->bus_info), "usb-0000:00:14.0-1");
      cap->version = (6u << 16) | (1u << 8);
      cap->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
      cap->capabilities = cap->device_caps | V4L2_CAP_DEVICE_CAPS;
      return 0;
    }
    case VIDIOC_ENUMINPUT: {
      auto* in = static_cast<v4l2_input*>(arg);
      if (in->index != 0) return fail(EINVAL);
      const unsigned index = in->index;
      *in = {};
      in->index = index;
      std::strcpy(reinterpret_cast<char*>(in->name), "Camera 1");
      in->type = V4L2_INPUT_TYPE_CAMERA;
      return 0;
    }
    case VIDIOC_G_INPUT:
      *static_cast<int*>(arg) = 0;
      return 0;
    case VIDIOC_S_INPUT:
      return *static_cast<int*>(arg) == 0 ? 0 : fail(EINVAL);
    case VIDIOC_ENUM_FMT: {
      auto* f = static_cast<v4l2_fmtdesc*>(arg);
      if (f->index != 0 || f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
      f->flags = 0;
      std::strcpy(reinterpret_cast<char*>(f->description), "YUYV 4:2:2");
      f->pixelformat = V4L2_PIX_FMT_YUYV;
      return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
      auto* s = static_cast<v4l2_frmsizeenum*>(arg);
      if (s->index != 0 || s->pixel_format != V4L2_PIX_FMT_YUYV) return fail(EINVAL);
      s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
      s->discrete = {kWidth, kHeight};
      return 0;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
      auto* i = static_cast<v4l2_frmivalenum*>(arg);
      if (i->index != 0 || i->pixel_format != V4L2_PIX_FMT_YUYV || i->width != kWidth || i->height != kHeight)
        return fail(EINVAL);
      i->type = V4L2_FRMIVAL_TYPE_DISCRETE;
      i->discrete = {1, 30};
      return 0;
    }
    case VIDIOC_G_FMT:
    case VIDIOC_S_FMT:
    case VIDIOC_TRY_FMT: {
      auto* f = static_cast<v4l2_format*>(arg);
      if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
      fillFormat(*f);
      return 0;
    }
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM: {
      auto* p = static_cast<v4l2_streamparm*>(arg);
      if (p->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
      p->parm.capture = {};
      p->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
      p->parm.capture.timeperframe = {1, 30};
      p->parm.capture.readbuffers = 0;
      return 0;
    }
    case VIDIOC_REQBUFS: {
      auto* r = static_cast<v4l2_requestbuffers*>(arg);
      if (r->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || r->memory != V4L2_MEMORY_MMAP) return fail(EINVAL);
      if (c.streamingFd >= 0) return fail(EBUSY);
      r->count = std::min(r->count, kMaxBuffers);
      c.buffers.assign(r->count, Buffer{});
      r->capabilities = V4L2_BUF_CAP_SUPPORTS_MMAP;
      return 0;
    }
    case VIDIOC_QUERYBUF:
    case VIDIOC_QBUF:
    case VIDIOC_DQBUF: {
      auto* b = static_cast<v4l2_buffer*>(arg);
      if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b->memory != V4L2_MEMORY_MMAP) return fail(EINVAL);
      if (request == VIDIOC_DQBUF) {
        auto it = std::find_if(c.buffers.begin(), c.buffers.end(), [](const Buffer& x) { return x.queued; });
        if (c.streamingFd < 0 || it == c.buffers.end()) return fail(EAGAIN);
        // A frame is ready when the clock has sent its datagram.
        char frame;
        if (recv(fd, &frame, 1, MSG_DONTWAIT) != 1) return fail(EAGAIN);
        it->queued = false;
        b->index = static_cast<unsigned>(it - c.buffers.begin());
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        b->timestamp.tv_sec = now.tv_sec;
        b->timestamp.tv_usec = now.tv_nsec / 1000;
        b->sequence = c.sequence++;
        b->bytesused = kFrameBytes;
      } else if (b->index >= c.buffers.size()) {
        return fail(EINVAL);
      }
      if (request == VIDIOC_QBUF) c.buffers[b->index].queued = true;
      b->length = kFrameBytes;
      b->m.offset = b->index * kFrameBytes;
      b->field = V4L2_FIELD_NONE;
      b->flags = V4L2_BUF_FLAG_MAPPED | V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC |
                 (c.buffers[b->index].queued ? V4L2_BUF_FLAG_QUEUED : 0u) |
                 (request == VIDIOC_DQBUF ? V4L2_BUF_FLAG_DONE : 0u);
      return 0;
    }
    case VIDIOC_STREAMON:
      c.streamingFd = fd;
      return 0;
    case VIDIOC_STREAMOFF:
      c.streamingFd = -1;
      for (auto& b : c.buffers) b.queued = false;
      return 0;
    default:
      return fail(ENOTTY);  // what a driver answers for what it does not offer
  }
}

}  // namespace

unsigned zq::test::vanishingNodeFramesDelivered() {
  std::lock_guard lock(camera().mutex);
  return camera().sequence;
}

// Exported from the executable (the build hides symbols by default), so
// the plugin's calls bind here.
#define ZQ_INTERPOSE __attribute__((visibility("default")))

extern "C" {

ZQ_INTERPOSE int stat64(const char* path, struct stat64* st) {
  static auto real = next<int (*)(const char*, struct stat64*)>("stat64");
  const int r = real(path, st);
  if (r == 0 && isNode(path)) st->st_mode = (st->st_mode & ~S_IFMT) | S_IFCHR;  // a device node
  return r;
}

namespace {

int openNode() {
  if (!nodeExists()) return fail(ENOENT);
  Camera& c = camera();
  std::lock_guard lock(c.mutex);
  int peer = -1;
  const int fd = openCameraSocket(peer);
  if (fd < 0) return fail(EIO);
  c.peers[fd] = peer;
  if (!c.running) {
    c.running = true;
    std::thread(run).detach();
  }
  return fd;
}

mode_t modeArgument(int flags, va_list ap) { return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0; }

}  // namespace

ZQ_INTERPOSE int open64(const char* path, int flags, ...) {
  static auto real = next<int (*)(const char*, int, ...)>("open64");
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = modeArgument(flags, ap);
  va_end(ap);
  return isNode(path) ? openNode() : real(path, flags, mode);
}

// The SDK's camera controls open the node with open().
ZQ_INTERPOSE int open(const char* path, int flags, ...) {
  static auto real = next<int (*)(const char*, int, ...)>("open");
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = modeArgument(flags, ap);
  va_end(ap);
  return isNode(path) ? openNode() : real(path, flags, mode);
}

ZQ_INTERPOSE int ioctl(int fd, unsigned long request, ...) {
  static auto real = next<int (*)(int, unsigned long, ...)>("ioctl");
  va_list ap;
  va_start(ap, request);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  if (!isCameraFd(fd)) return real(fd, request, arg);
  return cameraIoctl(fd, request, arg);
}

ZQ_INTERPOSE void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off64_t offset) {
  static auto real = next<void* (*)(void*, size_t, int, int, int, off64_t)>("mmap64");
  if (!isCameraFd(fd)) return real(addr, length, prot, flags, fd, offset);
  Camera& c = camera();
  std::lock_guard lock(c.mutex);
  const size_t index = static_cast<size_t>(offset) / kFrameBytes;
  if (index >= c.buffers.size() || length > kFrameBytes) {
    errno = EINVAL;
    return MAP_FAILED;
  }
  // The frames' bytes do not matter (the test looks at what v4l2src
  // reports), so each buffer is plain memory the client unmaps as usual.
  return real(nullptr, kFrameBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
}

ZQ_INTERPOSE int dup(int fd) {
  static auto real = next<int (*)(int)>("dup");
  const int copy = real(fd);
  if (copy >= 0 && isCameraFd(fd)) {
    std::lock_guard lock(camera().mutex);
    camera().peers[copy] = camera().peers[fd];
  }
  return copy;
}

ZQ_INTERPOSE int close(int fd) {
  {
    Camera& c = camera();
    std::lock_guard lock(c.mutex);
    auto it = c.peers.find(fd);
    if (it != c.peers.end()) {
      const int peer = it->second;
      c.peers.erase(it);
      if (fd == c.streamingFd) c.streamingFd = -1;
      const bool shared = std::any_of(c.peers.begin(), c.peers.end(), [&](auto& e) { return e.second == peer; });
      if (peer >= 0 && !shared) realClose(peer);
      if (c.peers.empty()) c.buffers.clear();
    }
  }
  return realClose(fd);
}

}  // extern "C"
