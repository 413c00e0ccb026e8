// Weights of a TensorFlow.js model: a JSON manifest naming each tensor (shape,
// dtype, optional uint8/uint16 quantisation) and one or more binary files
// holding the tensors back to back in manifest order.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace zq::analysis {

struct Tensor {
  std::vector<int> shape;   // TensorFlow order (for filters: kh, kw, in, out)
  std::vector<float> data;  // dequantised values
  size_t count() const { return data.size(); }
};

class WeightMap {
 public:
  /// Loads `<dir>/<model>-weights_manifest.json` and its binary files.
  /// Throws std::runtime_error naming the file and the fault when the manifest
  /// is missing or malformed or the binary data is short.
  static WeightMap load(const std::string& dir, const std::string& model);

  /// The tensor of that name; throws std::runtime_error when it is missing or
  /// its element count differs from `expectedCount` (when given).
  const Tensor& get(const std::string& name, size_t expectedCount = 0) const;
  bool contains(const std::string& name) const { return tensors_.count(name) != 0; }
  size_t size() const { return tensors_.size(); }

 private:
  std::map<std::string, Tensor> tensors_;
};

}  // namespace zq::analysis
