// The cycle's two photo bitmaps as QImages, and the result report painted
// from them.
#pragma once

#include <QImage>
#include <string>

#include "app/verify/verification_cycle.h"

namespace zq::app {

class QtCyclePictures : public CyclePictures {
 public:
  /// `folder` is the program folder (the report form), `dataFolder` holds
  /// the records (the program folder when empty).
  explicit QtCyclePictures(std::string folder, std::string dataFolder = {})
      : folder_(std::move(folder)), dataFolder_(std::move(dataFolder)) {}

  void loadCardPhoto(const std::string& path) override;
  void loadLivePhoto(const std::string& path) override;
  void livePhotoPlaceholder() override;
  void makeReport(const IdCardInfo& card, const records::RecordTime& t) override;
  void release() override;

  const QImage& cardPhoto() const { return card_; }
  const QImage& livePhoto() const { return live_; }

 private:
  std::string folder_;
  std::string dataFolder_;
  QImage card_, live_;
};

}  // namespace zq::app
