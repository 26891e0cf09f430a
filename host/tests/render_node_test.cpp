// The window draws without compositing where no GPU render node can be opened.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "file_contents.h"
#include "platform/render_node.h"

namespace qv::host {
namespace {

namespace fs = std::filesystem;

TEST(RenderNode, OnlyARenderNodeThisUserMayOpenCounts) {
  char tmpl[] = "/tmp/qv-dri-XXXXXX";
  const fs::path dir = ::mkdtemp(tmpl);
  EXPECT_FALSE(hasGpuRenderNode(dir / "missing"));
  EXPECT_FALSE(hasGpuRenderNode(dir)) << "an empty folder";
  spit(dir / "card0", "");
  EXPECT_FALSE(hasGpuRenderNode(dir)) << "a display node alone is no render node";
  spit(dir / "renderD128", "");
  ::chmod((dir / "renderD128").c_str(), 0);
  // (root opens any file whatever its mode)
  if (::geteuid() != 0) EXPECT_FALSE(hasGpuRenderNode(dir)) << "a node this user may not open";
  ::chmod((dir / "renderD128").c_str(), 0600);
  EXPECT_TRUE(hasGpuRenderNode(dir));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qv::host
