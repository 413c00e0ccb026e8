#include "sdk/core/sample_grabber_cb.h"

#include <cstring>

#include "sdk/core/error_report.h"

namespace zq::sdk {

media::HResult CSampleGrabberCB::sampleCB(double time, media::MediaSample& sample) {
  if (normalType) {
    media::HResult hr = sample.setMediaType(*normalType);
    if (!media::succeeded(hr)) {
      reportError("CSampleGrabberCB::SampleCB 不能设置媒体类型!");
      return hr;
    }
  }
  const int n = sample.size();
  {
    std::lock_guard lock(frameLock);
    if (bufferSize < n && !processedFrame.empty()) {
      processedFrame = {};
      cleanFrame = {};
      bufferSize = 0;
      reportError("delete cb.pBuffer");
    }
    sampleTime = time;
    if (processedFrame.empty()) {
      try {
        processedFrame.resize(n);
        cleanFrame.resize(n);
      } catch (const std::bad_alloc&) {
        processedFrame = {};
        cleanFrame = {};
        bufferSize = 0;
        return media::kOutOfMemory;
      }
      bufferSize = n;
      reportError("new cb.pBuffer");
    }
    std::memcpy(processedFrame.data(), sample.data(), n);
    std::memcpy(cleanFrame.data(), processedFrame.data(), n);
    std::memcpy(sample.data(), processedFrame.data(), n);
  }
  if ((rotateLeft_ || rotateRight_) && rotatedType) {
    media::HResult hr = sample.setMediaType(*rotatedType);
    if (!media::succeeded(hr)) {
      reportError("不能设置媒体类型!");
      return hr;
    }
  }
  return media::kOk;
}

void CSampleGrabberCB::reset() {
  savedFlag = 0;
  rotateLeft_ = rotateRight_ = rotateHalf_ = false;
  normalType.reset();
  rotatedType.reset();
  cropMode = 0;
  modeParameter = 0;
}

void CSampleGrabberCB::releaseResources() {
  std::lock_guard lock(frameLock);
  processedFrame = {};
  cleanFrame = {};
  bufferSize = 0;
  normalType.reset();
  rotatedType.reset();
}

int CSampleGrabberCB::rotationCode() const {
  int r = 0;
  if (rotateLeft_) r = 1;
  if (rotateRight_) r = 2;
  if (rotateHalf_) r = 3;
  return r;
}

void CSampleGrabberCB::setRotationFlags(int code) {
  rotateLeft_ = code == 1;
  rotateRight_ = code == 2;
  rotateHalf_ = code == 3;
}

}  // namespace zq::sdk
