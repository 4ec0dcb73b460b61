#pragma once
// What tells a development executable from a release one. The libraries are compiled once for both; each
// executable links one of the two variant objects (orvane_development_build or orvane_release_build,
// backend/CMakeLists.txt), so a release program contains none of the development switches and the tests
// run the very library code the package ships.
#include <filesystem>
#include <optional>
#include <string>

namespace orvane {

// Whether this executable checks the program's own rules as it runs (a method entered on the wrong thread,
// a signal handler that does not fit its signal): development executables do, and a broken rule ends the
// process at once; release executables skip the checks.
extern const bool kDevelopmentChecks;

namespace build_variant {

// Any thread. The agent named by ORVANE_DEV_AGENT when that file exists (the simulated agent in
// development runs and the tests); release executables have no such switch and answer nothing.
std::optional<std::filesystem::path> development_agent();

// Any thread. The project's directory on the build machine, searched for binaries/kestrune-<triple>;
// nothing in release executables and in builds not meant for development.
std::optional<std::filesystem::path> development_dir();

// Any thread. The root of the kernel's sysfs, where the GPUs are read: /sys, or in development executables
// the folder ORVANE_SYSFS_ROOT names (a fake tree the tests make).
std::filesystem::path sysfs_root();

// Any thread. NVIDIA's management library as dlopen takes it: libnvidia-ml.so.1, or in development
// executables the library ORVANE_NVML_LIBRARY names (the tests' stub).
std::string nvml_library();

}  // namespace build_variant
}  // namespace orvane
