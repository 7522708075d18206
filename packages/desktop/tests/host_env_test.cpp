#include "host_env.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace fs = std::filesystem;
using namespace tully;
using namespace tully::testing;

TEST(ReadEnvU16, FollowsThePortRule) {
  struct Case {
    std::optional<std::string> raw;
    std::optional<std::uint16_t> expected;  // nullopt: invalid
  };
  const Case cases[] = {
      {std::nullopt, 3000}, {"8080", 8080},  {"+8080", 8080},   {"03000", 3000},       {"0", 0},
      {"65535", 65535},     {"65536", {}},   {"-1", {}},        {"", {}},              {"+", {}},
      {"8080 ", {}},        {" 8080", {}},   {"80 80", {}},     {"8o80", {}},          {"++80", {}},
      {"0x50", {}},         {"99999999999999999999", {}},
  };
  for (const auto& c : cases) {
    ScopedEnv env("PORT", c.raw);
    auto port = read_env_u16("PORT", 3000);
    SCOPED_TRACE(c.raw.value_or("<unset>"));
    if (c.expected) {
      ASSERT_TRUE(port.ok()) << port.error().message;
      EXPECT_EQ(port.value(), *c.expected);
    } else {
      ASSERT_FALSE(port.ok());
      EXPECT_EQ(port.error().message, "Invalid PORT value: " + *c.raw);
    }
  }
}

TEST(ReadEnv, ValueThatIsNotUtf8CountsAsAbsent) {
  ScopedEnv env("TULLY_STACK_HOST", std::string("host\xff"));
  EXPECT_FALSE(read_env("TULLY_STACK_HOST"));
  ScopedEnv empty("CLIENT_PORT", "");
  EXPECT_EQ(read_env("CLIENT_PORT"), "");
}

TEST(WorkspaceSettings, InvalidPortsFallBackToTheirDefaults) {
  ScopedEnv port("PORT", "-1"), client("CLIENT_PORT", "70000"), host("TULLY_STACK_HOST", std::nullopt);
  auto settings = read_workspace_settings();
  EXPECT_EQ(settings.host, "127.0.0.1");
  EXPECT_EQ(settings.server_port, 3000);
  EXPECT_EQ(settings.client_port, 3001);

  ScopedEnv port2("PORT", "4100"), client2("CLIENT_PORT", "+4101"), host2("TULLY_STACK_HOST", "localhost");
  settings = read_workspace_settings();
  EXPECT_EQ(settings.host, "localhost");
  EXPECT_EQ(settings.server_port, 4100);
  EXPECT_EQ(settings.client_port, 4101);
}

TEST(IsWorkspaceRoot, NeedsPackageJsonAndAPackagesDirectory) {
  TempDir tmp;
  auto make = [&](const std::string& name, bool manifest_as_dir, const std::string& packages_kind) {
    fs::path dir = tmp / name;
    fs::create_directories(dir);
    if (manifest_as_dir) fs::create_directories(dir / "package.json");
    else write_file(dir / "package.json", "{}");
    if (packages_kind == "dir") fs::create_directories(dir / "packages");
    if (packages_kind == "file") write_file(dir / "packages", "");
    if (packages_kind == "link") {
      fs::create_directories(tmp / "elsewhere");
      fs::create_directory_symlink(tmp / "elsewhere", dir / "packages");
    }
    return dir;
  };
  EXPECT_TRUE(is_workspace_root(make("plain", false, "dir")));
  EXPECT_TRUE(is_workspace_root(make("manifest-dir", true, "dir")));
  EXPECT_TRUE(is_workspace_root(make("linked-packages", false, "link")));
  EXPECT_FALSE(is_workspace_root(make("no-packages", false, "none")));
  EXPECT_FALSE(is_workspace_root(make("packages-file", false, "file")));

  fs::create_directories(tmp / "dangling" / "packages");
  fs::create_symlink(tmp / "missing.json", tmp / "dangling" / "package.json");
  EXPECT_FALSE(is_workspace_root(tmp / "dangling"));
  EXPECT_FALSE(is_workspace_root(tmp / "does-not-exist"));
}

class WorkspaceRootResolution : public ::testing::Test {
 protected:
  WorkspaceRootResolution() {
    write_file(checkout / "package.json", "{}");
    fs::create_directories(checkout / "packages" / "desktop" / "src");
    fs::create_directories(tmp / "outside" / "deep");
  }
  TempDir tmp;
  fs::path checkout = tmp / "checkout";
  ScopedEnv no_override{"TULLY_WORKSPACE_ROOT", std::nullopt};
};

TEST_F(WorkspaceRootResolution, ExplicitRootIsUsedAsGivenWithoutATest) {
  ScopedEnv root("TULLY_WORKSPACE_ROOT", "relative/missing");
  auto resolved = resolve_workspace_root(checkout / "packages" / "desktop");
  ASSERT_TRUE(resolved.ok());
  EXPECT_EQ(resolved.value(), fs::path("relative/missing"));
}

TEST_F(WorkspaceRootResolution, BuildSourceDirectoryAndItsAncestorsComeFirst) {
  ScopedCwd cwd(tmp / "outside");
  auto resolved = resolve_workspace_root(checkout / "packages" / "desktop" / "src");
  ASSERT_TRUE(resolved.ok());
  EXPECT_EQ(resolved.value(), checkout);
}

TEST_F(WorkspaceRootResolution, CurrentDirectoryIsTestedAloneNotItsAncestors) {
  {
    ScopedCwd cwd(checkout);
    auto resolved = resolve_workspace_root(tmp / "outside" / "deep");
    ASSERT_TRUE(resolved.ok());
    EXPECT_EQ(resolved.value(), checkout);
  }
  ScopedCwd cwd(checkout / "packages" / "desktop");
  auto resolved = resolve_workspace_root(tmp / "outside" / "deep");
  ASSERT_FALSE(resolved.ok());
  EXPECT_EQ(resolved.error().message,
            "Could not locate repository workspace root. Set TULLY_WORKSPACE_ROOT to your checkout path.");
}
