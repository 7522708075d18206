#include "secrets/data_key.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "secrets/secret_keeper.hpp"

namespace tully::secrets {
namespace {

namespace fs = std::filesystem;

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class DataKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tully-data-key-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    options_.key_file = dir_ / "data" / "secrets.key";
  }
  void TearDown() override { fs::remove_all(dir_); }

  unsigned mode_of(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
  }

  fs::path dir_;
  DataKeyOptions options_;
  ScopedEnv no_bus_{"DBUS_SESSION_BUS_ADDRESS", nullptr};
};

TEST_F(DataKeyTest, WithoutASessionBusTheKeyLivesInAPrivateFile) {
  DataKeyResult first = load_or_create_data_key(options_);
  ASSERT_TRUE(first.key) << first.error;
  EXPECT_EQ(first.source, DataKeySource::key_file);
  EXPECT_EQ(mode_of(options_.key_file), 0600u);

  DataKeyResult second = load_or_create_data_key(options_);
  ASSERT_TRUE(second.key);
  EXPECT_EQ(*second.key, *first.key);
}

TEST_F(DataKeyTest, SecretsSealedBeforeARestartOpenAfterIt) {
  std::string sealed;
  {
    SecretBoxResult opened = open_secret_box(options_);
    ASSERT_TRUE(opened.box) << opened.error;
    sealed = opened.box->seal("hf_token_value");
  }
  SecretBoxResult reopened = open_secret_box(options_);
  ASSERT_TRUE(reopened.box);
  EXPECT_EQ(reopened.box->open(sealed), "hf_token_value");

  std::ifstream in(options_.key_file);
  std::string on_disk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(on_disk.find("hf_token_value"), std::string::npos);
}

TEST_F(DataKeyTest, ADamagedKeyFileIsReportedAndLeftAlone) {
  fs::create_directories(options_.key_file.parent_path());
  std::ofstream(options_.key_file) << "not a key\n";
  DataKeyResult result = load_or_create_data_key(options_);
  EXPECT_FALSE(result.key);
  EXPECT_NE(result.error.find("damaged"), std::string::npos);
  std::ifstream in(options_.key_file);
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "not a key\n");
}

TEST_F(DataKeyTest, LoosePermissionsOnAnExistingKeyFileAreTightened) {
  ASSERT_TRUE(load_or_create_data_key(options_).key);
  ::chmod(options_.key_file.c_str(), 0644);
  ASSERT_TRUE(load_or_create_data_key(options_).key);
  EXPECT_EQ(mode_of(options_.key_file), 0600u);
}

// A bus address whose socket accepts connections but never speaks: the Secret Service attempt
// must give up within its time-out and fall back to the key file instead of hanging.
TEST_F(DataKeyTest, ASilentSessionBusFallsBackToTheKeyFile) {
  fs::path socket_path = dir_ / "bus";
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);

  std::string bus = "unix:path=" + socket_path.string();
  ScopedEnv silent_bus("DBUS_SESSION_BUS_ADDRESS", bus.c_str());
  options_.secret_service_timeout = std::chrono::milliseconds(200);
  DataKeyResult result = load_or_create_data_key(options_);
  ::close(listener);

  ASSERT_TRUE(result.key) << result.error;
  EXPECT_EQ(result.source, DataKeySource::key_file);
  EXPECT_TRUE(fs::exists(options_.key_file));
}

// Sealed secrets exist but neither the keyring nor a file holds their key: a new key would orphan them for good.
TEST_F(DataKeyTest, WithoutTheKeyAndWithSealedSecretsNoNewKeyIsMade) {
  options_.may_create_key = false;
  DataKeyResult result = load_or_create_data_key(options_);
  EXPECT_FALSE(result.key);
  EXPECT_TRUE(result.locked);
  EXPECT_FALSE(fs::exists(options_.key_file));

  // A key file that is there is still used: only minting is refused.
  options_.may_create_key = true;
  ASSERT_TRUE(load_or_create_data_key(options_).key);
  options_.may_create_key = false;
  DataKeyResult from_file = load_or_create_data_key(options_);
  EXPECT_TRUE(from_file.key);
  EXPECT_FALSE(from_file.locked);
}

TEST(SecretKeeper, RetriesALockedKeyOnUseAtMostOncePerInterval) {
  int attempts = 0;
  bool unlocked = false;
  SecretKeeper keeper(
      [&] {
        ++attempts;
        SecretBoxResult result;
        if (unlocked)
          result.box = std::make_unique<AesGcmSecretBox>(random_data_key());
        else
          result.locked = true;
        return result;
      },
      std::chrono::milliseconds(200));
  EXPECT_EQ(attempts, 1);
  EXPECT_EQ(keeper.state(), SecretsState::locked);
  EXPECT_EQ(keeper.acquire(), nullptr);  // within the interval: not asked again
  EXPECT_EQ(attempts, 1);

  unlocked = true;
  EXPECT_EQ(keeper.current(), nullptr);  // reads never ask
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  ASSERT_NE(keeper.acquire(), nullptr);
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(keeper.state(), SecretsState::available);
  SecretBox* box = keeper.current();
  EXPECT_EQ(keeper.acquire(), box);  // kept: never asked again once available
  EXPECT_EQ(attempts, 2);
}

}  // namespace
}  // namespace tully::secrets
