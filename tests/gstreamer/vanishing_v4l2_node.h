// A V4L2 camera in user space for the real v4l2src (vanishing_v4l2_node.cpp):
// it answers for the path in ZQ_TEST_V4L2_NODE while a file exists there,
// and as an unplugged camera once the file is removed.
#pragma once

namespace zq::test {

/// Frames the camera has handed out since the process started.
unsigned vanishingNodeFramesDelivered();

}  // namespace zq::test
