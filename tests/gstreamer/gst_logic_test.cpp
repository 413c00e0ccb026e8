// Plain logic of the GStreamer backend: virtual camera entries, display
// names, USB ids from sysfs, row sizes, error classification.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/media/gstreamer/gst_backend.h"

namespace zq::media::gst {
namespace {

// Entries are a source and optional comma-separated options after '@'; a named preset defaults to
// 640 x 480, no fail or vanish count (-1) and no MJPG, and blanks around the entry are trimmed. A
// description with '!' stays whole as its source, an '@' inside its file path included. A size
// outside the offered ones, a count that is not a number or is below -1, a blank entry and an
// empty source are all rejected.
TEST(VirtualCameraEntry, ParsesPresetsDescriptionsAndOptions) {
  struct Case {
    const char* entry;
    bool ok;
    const char* source;
    bool preset;
    int failAfter, vanishAfter, width, height;
    bool mjpg;
  };
  // Rejected rows leave their remaining fields unchecked: the loop skips them once has_value()
  // matches.
  const Case cases[] = {
      {"face", true, "face", true, -1, -1, 640, 480, false},
      {"  document ", true, "document", true, -1, -1, 640, 480, false},
      {"pattern@vanish-after=5", true, "pattern", true, -1, 5, 640, 480, false},
      {"infrared@fail-after=0,size=1280x720,mjpg", true, "infrared", true, 0, -1, 1280, 720, true},
      {"videotestsrc is-live=true ! video/x-raw,width=320", true, "videotestsrc is-live=true ! video/x-raw,width=320",
       false, -1, -1, 640, 480, false},
      {"filesrc location=/tmp/a@b.png ! pngdec ! imagefreeze", true,
       "filesrc location=/tmp/a@b.png ! pngdec ! imagefreeze", false, -1, -1, 640, 480, false},
      {"face@size=123x45", false, "", false, 0, 0, 0, 0, false},
      {"face@fail-after=x", false, "", false, 0, 0, 0, 0, false},
      {"face@fail-after=-2", false, "", false, 0, 0, 0, 0, false},
      {"  ", false, "", false, 0, 0, 0, 0, false},
      {"@mjpg", false, "", false, 0, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    auto spec = parseVirtualCamera(c.entry);
    ASSERT_EQ(spec.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(spec->source, c.source);
    EXPECT_EQ(spec->preset, c.preset);
    EXPECT_EQ(spec->failAfter, c.failAfter);
    EXPECT_EQ(spec->vanishAfter, c.vanishAfter);
    EXPECT_EQ(spec->width, c.width);
    EXPECT_EQ(spec->height, c.height);
    EXPECT_EQ(spec->mjpg, c.mjpg);
  }
  // In a list, the empty entry between ";;" and the rejected 9x9 entry are both dropped, so only
  // document and infrared remain, infrared at index 1.
  auto list = parseVirtualCameraList("document;;face@size=9x9;infrared");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].source, "infrared");
}

// The vendor id comes back lowercased ("0C45" becomes "0c45"), and each camera yields two
// identities: vendor:product:serial and vendor:product@port.
TEST(VirtualCameraEntry, IdentityOptions) {
  auto spec = parseVirtualCamera("infrared@usb=0C45:6366,serial=IR-7,port=1-4:1.2");
  ASSERT_TRUE(spec);
  EXPECT_EQ(spec->vendorId, "0c45");
  EXPECT_EQ(spec->productId, "6366");
  EXPECT_EQ(cameraIdentities(spec->vendorId, spec->productId, spec->serial, spec->port),
            (std::vector<std::string>{"0c45:6366:IR-7", "0c45:6366@1-4:1.2"}));
  // usb must be vendor:product, each exactly four hex digits; a missing product, a five-digit
  // product and non-hex digits are rejected.
  for (const char* bad : {"face@usb=0c45", "face@usb=0c45:63660", "face@usb=zz45:6366"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parseVirtualCamera(bad));
  }
  // A device's texts reach terminals and files: control characters dropped.
  EXPECT_EQ(cameraIdentities("0c45", "6366", "A\x1b[2JB\n", ""), (std::vector<std::string>{"0c45:6366:A[2JB"}));
}

// The SDK reads the ids at fixed offsets of the name: vendor at 24, product at 33; the device path
// keeps two cameras with equal ids apart.
TEST(DisplayName, IdsSitWhereTheSdkReadsThem) {
  std::string name = usbDisplayName(kVirtualVendorId, virtualProductId(2), "virtual&2");
  EXPECT_EQ(name.substr(24, 4), "5a51");
  EXPECT_EQ(name.substr(33, 4), "1002");
  EXPECT_NE(usbDisplayName("0ac8", "3500", "1&v4l2&video0"), usbDisplayName("0ac8", "3500", "2&v4l2&video2"));
}

// Builds a fake sysfs tree: video0's device link points at the interface 1-2:1.0, whose parent
// holds idVendor and idProduct; video4 links to a platform device with no ids.
TEST(UsbIds, ReadFromTheUsbDeviceAboveTheInterface) {
  namespace fs = std::filesystem;
  fs::path root = fs::temp_directory_path() / ("zq-sysfs-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::path usbDevice = root / "devices/pci0000:00/usb1/1-2";
  fs::create_directories(usbDevice / "1-2:1.0");
  std::ofstream(usbDevice / "idVendor") << "0AC8\n";
  std::ofstream(usbDevice / "idProduct") << "3501\n";
  fs::create_directories(root / "class/video4linux/video0");
  fs::create_directory_symlink(usbDevice / "1-2:1.0", root / "class/video4linux/video0/device");
  fs::create_directories(root / "devices/platform/vivid.0");
  fs::create_directories(root / "class/video4linux/video4");
  fs::create_directory_symlink(root / "devices/platform/vivid.0", root / "class/video4linux/video4/device");

  std::string vid, pid;
  // The ids come back lowercased and without the newline written to the files.
  ASSERT_TRUE(usbIdsFromSysfs(root.string(), "video0", vid, pid));
  EXPECT_EQ(vid, "0ac8");
  EXPECT_EQ(pid, "3501");
  EXPECT_FALSE(usbIdsFromSysfs(root.string(), "video4", vid, pid));  // not a USB camera
  EXPECT_FALSE(usbIdsFromSysfs(root.string(), "video9", vid, pid));
  // A name that climbs out of the class directory is refused, though it would reach video0's tree.
  EXPECT_FALSE(usbIdsFromSysfs(root.string(), "../video0", vid, pid));

  // Serial number and port path of the same camera; none for a non-USB node.
  std::string serial, port;
  // The port is the interface directory's name; with no serial file yet, the serial is empty and
  // the call still succeeds.
  EXPECT_TRUE(usbPlaceFromSysfs(root.string(), "video0", serial, port));
  EXPECT_EQ(serial, "");
  EXPECT_EQ(port, "1-2:1.0");
  std::ofstream(usbDevice / "serial") << "SN0042\n";
  EXPECT_TRUE(usbPlaceFromSysfs(root.string(), "video0", serial, port));
  EXPECT_EQ(serial, "SN0042");
  EXPECT_FALSE(usbPlaceFromSysfs(root.string(), "video4", serial, port));

  // Links of /dev/v4l/by-id that lead to a node.
  fs::create_directories(root / "dev/by-id");
  std::ofstream(root / "dev/video0") << "";
  std::ofstream(root / "dev/video2") << "";
  // Relative links resolve against the by-id directory, so only the first link leads to video0.
  fs::create_symlink("../video0", root / "dev/by-id/usb-Cam_SN0042-video-index0");
  fs::create_symlink("../video2", root / "dev/by-id/usb-Cam_SN0043-video-index0");
  EXPECT_EQ(linksTo((root / "dev/by-id").string(), (root / "dev/video0").string()),
            (std::vector<std::string>{(root / "dev/by-id/usb-Cam_SN0042-video-index0").string()}));
  fs::remove_all(root);
}

// Three bytes per pixel rounded up to a multiple of four: 2 px is 6, becoming 8; 641 px is 1923,
// becoming 1924.
TEST(RowSize, PaddedToFourBytes) {
  EXPECT_EQ(bgrStride(2), 8);
  EXPECT_EQ(bgrStride(4), 12);
  EXPECT_EQ(bgrStride(641), 1924);
}

// Five pixels of BGRX fill 20 of 24 source bytes, while a BGR row of 15 bytes pads to 16. Source
// row y must land in destination row height-1-y, the 0x99 fourth byte must never appear, and byte
// 15 of each row keeps its 0xee fill.
TEST(RowPacking, DropsTheFourthByteAndTurnsRowOrder) {
  // 3 rows of 5 pixels (20 bytes each, source stride 24); destination rows padded to 16.
  const int width = 5, height = 3, srcStride = 24, dstStride = bgrStride(width);
  std::vector<uint8_t> src(srcStride * height), dst(dstStride * height, 0xee);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 4; ++c) src[y * srcStride + x * 4 + c] = static_cast<uint8_t>(c == 3 ? 0x99 : y * 50 + x * 5 + c);
  packBgrxRowsFlipped(src.data(), srcStride, dst.data(), dstStride, width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(dst[(height - 1 - y) * dstStride + x * 3 + c], y * 50 + x * 5 + c) << y << "," << x;
    EXPECT_EQ(dst[(height - 1 - y) * dstStride + 15], 0xee);  // padding untouched
  }
}

// Either flag set alone gives device lost; only both clear gives a streaming abort.
TEST(ErrorCode, DeviceLostOnlyWhenTheCameraIsGone) {
  EXPECT_EQ(eventCodeForError(false, false), kEventErrorAbort);
  EXPECT_EQ(eventCodeForError(true, false), kEventDeviceLost);
  EXPECT_EQ(eventCodeForError(false, true), kEventDeviceLost);
}

}  // namespace
}  // namespace zq::media::gst
