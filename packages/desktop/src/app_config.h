// The host's embedded application configuration, fixed at build time.
#pragma once

namespace tully::config {

inline constexpr const char* kProductName = "TullyForge";
inline constexpr const char* kVersion = "0.1.0";
// Reverse-domain identifier; also names the web view's data folders.
inline constexpr const char* kApplicationId = "com.tullyforge.desktop";

inline constexpr const char* kWindowLabel = "main";
inline constexpr const char* kWindowTitle = "TullyForge";
inline constexpr int kWindowWidth = 1440;
inline constexpr int kWindowHeight = 960;
inline constexpr int kWindowMinWidth = 960;
inline constexpr int kWindowMinHeight = 640;

// The asset origin: tullyforge://localhost/…, whose https form is https://tullyforge.localhost.
inline constexpr const char* kAssetScheme = "tullyforge";
// The entry document index.html, requested as "/" (the lookup serves /index.html for it): the client's router reads
// the URL path, and a literal /index.html is no route of its, so the window would open on its not-found page.
inline constexpr const char* kEntryUrl = "tullyforge://localhost/";

inline constexpr const char* kTargetOs = "linux";
// The processor the host was compiled for (not the one it runs on), in the startup log's naming.
#if defined(__x86_64__)
inline constexpr const char* kTargetArch = "x86_64";
#elif defined(__i386__)
inline constexpr const char* kTargetArch = "x86";
#elif defined(__aarch64__)
inline constexpr const char* kTargetArch = "aarch64";
#elif defined(__arm__)
inline constexpr const char* kTargetArch = "arm";
#elif defined(__riscv) && __riscv_xlen == 64
inline constexpr const char* kTargetArch = "riscv64";
#elif defined(__powerpc64__)
inline constexpr const char* kTargetArch = "powerpc64";
#elif defined(__s390x__)
inline constexpr const char* kTargetArch = "s390x";
#elif defined(__loongarch64)
inline constexpr const char* kTargetArch = "loongarch64";
#else
inline constexpr const char* kTargetArch = TULLY_TARGET_PROCESSOR;  // CMake's name for the target processor
#endif

}  // namespace tully::config
