// Pins and the filter base of the backend: each filter contributes one bin
// to its graph's pipeline; pins only record who is connected to whom.
#pragma once

#include <gst/gst.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/media/media_platform.h"

namespace zq::media::gst {

class GGraph;
class GFilter;

class GPin : public Pin {
 public:
  GPin(GFilter* owner, PinDirection dir, std::string name) : owner_(owner), dir_(dir), name_(std::move(name)) {}
  PinDirection direction() const override { return dir_; }
  std::shared_ptr<Pin> connectedTo() override { return peer_.lock(); }
  std::shared_ptr<Filter> filter() override;
  HResult queryAccept(const MediaType& type) override {
    return type.major == MajorType::Video && type.width > 0 && type.height > 0 ? kOk : kFalse;
  }
  HResult receiveConnection(const std::shared_ptr<Pin>& from, const MediaType& type) override;
  void connect(const std::shared_ptr<GPin>& self, const std::shared_ptr<GPin>& other) {
    peer_ = other;
    other->peer_ = self;
  }
  void disconnect() { peer_.reset(); }
  const std::string& name() const { return name_; }

 private:
  GFilter* owner_;
  PinDirection dir_;
  std::string name_;
  std::weak_ptr<GPin> peer_;
};

class GFilter : public virtual Filter, public std::enable_shared_from_this<GFilter> {
 public:
  ~GFilter() override { releaseElement(); }
  HResult stop() override { return kOk; }
  std::vector<std::shared_ptr<Pin>> pins() override {
    return std::vector<std::shared_ptr<Pin>>(pins_.begin(), pins_.end());
  }
  std::shared_ptr<GPin> pin(const std::string& name);
  /// The bin this filter contributes to the pipeline (created on demand).
  virtual GstElement* element() { return element_; }
  virtual HResult receiveFormat(const MediaType&) { return kOk; }
  /// Called when the filter leaves its pipeline (state NULL, removed).
  virtual void leftPipeline() {}
  GGraph* graph = nullptr;
  bool inPipeline = false;

 protected:
  void addPin(PinDirection dir, const std::string& name) {
    pins_.push_back(std::make_shared<GPin>(this, dir, name));
  }
  void releaseElement();
  GstElement* element_ = nullptr;  // our own reference (sunk)
  std::vector<std::shared_ptr<GPin>> pins_;
};

}  // namespace zq::media::gst
