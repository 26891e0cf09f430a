#pragma once
// Settings fixed at build time.
namespace qv::host {

inline constexpr const char* kProductName = "Quorvantile";
inline constexpr const char* kVersion = "0.6.0";
inline constexpr const char* kApplicationId = "app.quorvantile.Quorvantile";
inline constexpr const char* kWindowTitle = "quor-vantile";
inline constexpr int kWindowWidth = 1024;
inline constexpr int kWindowHeight = 680;
// The page is served under this scheme and host; local storage is keyed by
// this origin, so it must never change between versions.
inline constexpr const char* kAssetScheme = "quorvantile";
inline constexpr const char* kAssetOrigin = "quorvantile://app";
inline constexpr const char* kStartUri = "quorvantile://app/index.html";

}  // namespace qv::host
