// The program's version, shown by the about box and given by @version.
#pragma once

namespace vk {

constexpr int VersionMajor = 0;
constexpr int VersionMinor = 85;

} // namespace vk
