#pragma once
// Whether this machine has a GPU the window's web view can draw with.
#include <string>

namespace qv::host {

// A DRM render node (renderD…) that this user may open in `dir`. Without
// one, OpenGL runs in a software renderer.
bool hasGpuRenderNode(const std::string& dir = "/dev/dri");

}  // namespace qv::host
