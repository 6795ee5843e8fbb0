#pragma once

#include <pybind11/pybind11.h>

namespace tovanpython {

// The streams of a channel on the frames converter's contract (one tovandevkit::FrameBlock per
// buffer), for the package's typed API: FramesInputStream, FramesOutputStream and the functions
// frames_input(channel) and frames_output(channel) that make them.
void bindFrames(pybind11::module_& module);

} // namespace tovanpython
