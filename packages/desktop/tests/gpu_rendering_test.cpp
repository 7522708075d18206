#include "gpu_rendering.h"

#include <gtest/gtest.h>

#include <fstream>

#include "test_support.h"

using namespace tully;
using namespace tully::testing;
namespace fs = std::filesystem;

TEST(GpuRendering, NeedsARenderNode) {
  TempDir dir;
  fs::path dri = dir.path() / "dri";
  EXPECT_FALSE(has_gpu_render_node(dri));  // no folder at all: a machine without a GPU driver
  fs::create_directories(dri / "by-path");
  std::ofstream(dri / "card0").put('\0');  // a display-only card is not enough
  EXPECT_FALSE(has_gpu_render_node(dri));
  std::ofstream(dri / "renderD128").put('\0');
  EXPECT_TRUE(has_gpu_render_node(dri));
}
