// Whether the web view should composite on the GPU.
#pragma once

#include <filesystem>

namespace tully {

// True when the machine exposes a GPU render node (/dev/dri/renderD*). Without one, accelerated compositing runs on
// a software GL driver, which made the first paint about 0.6 s slower and the web process about 100 MiB larger than
// plain software painting.
bool has_gpu_render_node(const std::filesystem::path& dri_dir = "/dev/dri");

}  // namespace tully
