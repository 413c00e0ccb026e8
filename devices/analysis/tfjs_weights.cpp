/*
 * Reads a TensorFlow.js weight manifest and its binary files into a map from tensor name to float
 * tensor. For each group, the listed files are concatenated in order, and the weights are cut from
 * that buffer back to back. uint8 and uint16 values are dequantised on the way. An overrun,
 * leftover bytes, an unsupported type or a file name with a path in it throws std::runtime_error.
 * get() then returns tensors by name, with an optional check of their size.
 */
#include "devices/analysis/tfjs_weights.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <opencv2/core.hpp>

namespace zq::analysis {
namespace {

std::string readFile(const std::string& path, bool binary) {
  std::ifstream in(path, binary ? std::ios::binary : std::ios::in);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Returns 0 for any other dtype, which load() rejects.
size_t bytesPerValue(const std::string& dtype) {
  if (dtype == "uint8") return 1;
  if (dtype == "uint16") return 2;
  if (dtype == "float32") return 4;
  return 0;
}

}  // namespace

WeightMap WeightMap::load(const std::string& dir, const std::string& model) {
  const std::string manifestPath = dir + "/" + model + "-weights_manifest.json";
  // The manifest's top level is an array; OpenCV's JSON reader wants an object.
  const std::string json = "{\"groups\":" + readFile(manifestPath, false) + "}";
  cv::FileStorage fs;
  try {
    fs.open(json, cv::FileStorage::READ | cv::FileStorage::MEMORY | cv::FileStorage::FORMAT_JSON);
  } catch (const cv::Exception& e) {
    // Rethrows OpenCV's parse error as std::runtime_error, so callers catch one exception type.
    throw std::runtime_error(manifestPath + ": malformed manifest");
  }
  const cv::FileNode groups = fs["groups"];
  if (!groups.isSeq() || groups.size() == 0) throw std::runtime_error(manifestPath + ": no weight groups");

  WeightMap map;
  for (const cv::FileNode& group : groups) {
    std::string data;
    for (const cv::FileNode& p : group["paths"]) {
      const std::string file = static_cast<std::string>(p);
      // Names come from the model package; keep them inside the model folder.
      if (file.empty() || file.find('/') != std::string::npos || file.find("..") != std::string::npos)
        throw std::runtime_error(manifestPath + ": unexpected weight file name " + file);
      data += readFile(dir + "/" + file, true);
    }
    size_t offset = 0;
    for (const cv::FileNode& w : group["weights"]) {
      Tensor t;
      // The count is the product of the shape's dimensions; an empty shape gives 1.
      size_t count = 1;
      for (const cv::FileNode& d : w["shape"]) {
        t.shape.push_back(static_cast<int>(d));
        count *= static_cast<size_t>(t.shape.back());
      }
      const std::string name = static_cast<std::string>(w["name"]);
      const std::string dtype = static_cast<std::string>(w["dtype"]);
      const cv::FileNode q = w["quantization"];
      const std::string storedType = q.isMap() ? static_cast<std::string>(q["dtype"]) : dtype;
      const size_t width = bytesPerValue(storedType);
      // Only tensors whose logical type is float32 are accepted. They may be stored as float32,
      // uint8 or uint16.
      if (dtype != "float32" || width == 0)
        throw std::runtime_error(manifestPath + ": unsupported tensor type of " + name);
      // This bound is checked before any copy, so reads never run past the concatenated data.
      if (offset + count * width > data.size())
        throw std::runtime_error(manifestPath + ": weight data ends inside " + name);
      t.data.resize(count);
      const auto* bytes = reinterpret_cast<const uint8_t*>(data.data() + offset);
      if (storedType == "float32") {
        std::memcpy(t.data.data(), bytes, count * 4);
      } else {
        // Same arithmetic as TensorFlow.js: q * scale + min in double, stored as float.
        const double scale = static_cast<double>(q["scale"]);
        const double min = static_cast<double>(q["min"]);
        for (size_t i = 0; i < count; ++i) {
          // A uint16 value is assembled little-endian. Bytes 0x34, 0x12 give 0x1234. With scale
          // 0.01 and min −1, a stored 200 becomes 1.0.
          const unsigned v = width == 1 ? bytes[i] : (bytes[2 * i] | (bytes[2 * i + 1] << 8));
          t.data[i] = static_cast<float>(v * scale + min);
        }
      }
      offset += count * width;
      // A repeated name replaces the earlier tensor.
      map.tensors_[name] = std::move(t);
    }
    // Each group's files must be used up exactly by its weights.
    if (offset != data.size()) throw std::runtime_error(manifestPath + ": weight data longer than the manifest");
  }
  return map;
}

const Tensor& WeightMap::get(const std::string& name, size_t expectedCount) const {
  auto it = tensors_.find(name);
  if (it == tensors_.end()) throw std::runtime_error("weight " + name + " missing");
  // An expectedCount of 0 skips the size check.
  if (expectedCount != 0 && it->second.count() != expectedCount)
    throw std::runtime_error("weight " + name + " has an unexpected size");
  return it->second;
}

}  // namespace zq::analysis
