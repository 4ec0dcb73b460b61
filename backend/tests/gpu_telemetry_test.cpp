// The machine's GPUs: AMD and Intel cards read from a sysfs tree laid out as the kernel lays it out, NVIDIA's
// through a stand-in for NVML loaded with dlopen (nvml_stub.cpp), and the commands that answer a reading and
// tell the desktop of a GPU running hot, dispatched through a command table as the window dispatches them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/app_services.h"
#include "core/command_table.h"
#include "core/event_queue.h"
#include "core/json.h"
#include "core/lanes.h"
#include "core/rfc3339.h"
#include "core/translation.h"
#include "harness_client.h"
#include "no_paths.h"
#include "scoped_env.h"
#include "telemetry/gpu_sampler.h"
#include "telemetry/telemetry_rows.h"
#include "temp_dir.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using telemetry::GpuSampler;
using telemetry::GpuSources;
using testing::ScopedEnv;
using testing::TempDir;

// A sysfs tree: class/drm/<entry> links to the entry under its PCI function in devices/, whose `device` link
// leads back to the function, where the card's attributes are.
class FakeGpuSysfs {
 public:
  const fs::path& root() const { return dir_.path(); }

  // The DRM entry `entry` of the PCI function `function` (vendor `vendor`); answers the function's folder.
  fs::path add_entry(const std::string& entry, const std::string& function, const std::string& vendor) {
    fs::path device = root() / "devices" / "pci0000:00" / function;
    write(device / "vendor", vendor + "\n");
    const fs::path drm_entry = device / "drm" / entry;
    fs::create_directories(drm_entry);
    fs::create_directory_symlink("../..", drm_entry / "device");
    fs::create_directories(root() / "class" / "drm");
    fs::create_directory_symlink(fs::path("../../devices/pci0000:00") / function / "drm" / entry,
                                 root() / "class" / "drm" / entry);
    return device;
  }

  static void write(const fs::path& file, const std::string& text) { testing::write_file(file, text); }

 private:
  TempDir dir_;
};

// An AMD card with VRAM, GTT and a hardware monitor, as amdgpu reports one.
fs::path add_amd_card(FakeGpuSysfs& sysfs, const std::string& entry, const std::string& function) {
  fs::path device = sysfs.add_entry(entry, function, "0x1002");
  FakeGpuSysfs::write(device / "product_name", "AMD Radeon RX 7800 XT\n");
  FakeGpuSysfs::write(device / "mem_info_vram_used", "2147483648\n");
  FakeGpuSysfs::write(device / "mem_info_vram_total", "17163091968\n");
  FakeGpuSysfs::write(device / "mem_info_gtt_used", "536870912\n");
  FakeGpuSysfs::write(device / "mem_info_gtt_total", "33554432000\n");
  FakeGpuSysfs::write(device / "gpu_busy_percent", "37\n");
  FakeGpuSysfs::write(device / "power" / "runtime_status", "active\n");
  const fs::path monitor = device / "hwmon" / "hwmon4";
  FakeGpuSysfs::write(monitor / "name", "amdgpu\n");
  FakeGpuSysfs::write(monitor / "temp1_input", "54250\n");
  FakeGpuSysfs::write(monitor / "temp1_crit", "100000\n");
  FakeGpuSysfs::write(monitor / "power1_average", "123456789\n");
  FakeGpuSysfs::write(monitor / "power1_input", "99000000\n");
  return device;
}

const Json kAmdCard = Json::parse(R"({
  "vendor": "amd", "name": "AMD Radeon RX 7800 XT", "vramUsedBytes": 2147483648, "vramTotalBytes": 17163091968,
  "gttUsedBytes": 536870912, "gttTotalBytes": 33554432000, "utilizationPercent": 37, "temperatureC": 54.25,
  "powerW": 123.456789, "slowdownTemperatureC": 100.0
})");

// A GPU of `vendor` that reports nothing.
Json silent_gpu(const std::string& vendor) {
  return Json{{"vendor", vendor},
              {"name", nullptr},
              {"vramUsedBytes", nullptr},
              {"vramTotalBytes", nullptr},
              {"gttUsedBytes", nullptr},
              {"gttTotalBytes", nullptr},
              {"utilizationPercent", nullptr},
              {"temperatureC", nullptr},
              {"powerW", nullptr},
              {"slowdownTemperatureC", nullptr}};
}

// What the stand-in reports for its GPU `index`.
Json stub_nvidia_gpu(int index) {
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  return Json{{"vendor", "nvidia"},
              {"name", "Stub GPU " + std::to_string(index)},
              {"vramUsedBytes", (index + 1) * kGiB},
              {"vramTotalBytes", 24 * kGiB},
              {"gttUsedBytes", nullptr},
              {"gttTotalBytes", nullptr},
              {"utilizationPercent", 30 + 10 * index},
              {"temperatureC", 60.0 + index},
              {"powerW", 200.5 + index},
              {"slowdownTemperatureC", 90.0}};
}

// The readings as the command answers them, without the index each one's position gives.
Json gpus_without_index(const Json& snapshot) {
  Json gpus = Json::array();
  for (std::size_t i = 0; i < snapshot.at("gpus").size(); ++i) {
    Json gpu = snapshot.at("gpus")[i];
    EXPECT_EQ(gpu.at("index"), i);
    gpu.erase("index");
    gpus.push_back(std::move(gpu));
  }
  return gpus;
}

std::string absent_library(const TempDir& dir) { return (dir / "absent" / "libnvidia-ml.so.1").string(); }

TEST(GpuSysfs, ReadsAmdAndIntelCardsInCardOrderAndNothingElse) {
  FakeGpuSysfs sysfs;
  // Intel's integrated GPU: a hardware monitor with its temperature and power, no memory of its own.
  const fs::path intel = sysfs.add_entry("card0", "0000:00:02.0", "0x8086");
  FakeGpuSysfs::write(intel / "hwmon" / "hwmon2" / "temp1_input", "48000\n");
  FakeGpuSysfs::write(intel / "hwmon" / "hwmon2" / "power1_input", "9000000\n");
  add_amd_card(sysfs, "card1", "0000:03:00.0");
  // An AMD card that has nothing to say: card order is by number, card10 after card2.
  sysfs.add_entry("card10", "0000:05:00.0", "0x1002");
  // A card with the AMD card's attributes in every one of which something is wrong.
  const fs::path broken = sysfs.add_entry("card2", "0000:04:00.0", "0x1002");
  FakeGpuSysfs::write(broken / "product_name", "  \n");
  FakeGpuSysfs::write(broken / "mem_info_vram_used", "garbage\n");
  fs::create_directories(broken / "mem_info_vram_total");
  FakeGpuSysfs::write(broken / "mem_info_gtt_used", "-4096\n");
  FakeGpuSysfs::write(broken / "mem_info_gtt_total", "99999999999999999999999\n");
  FakeGpuSysfs::write(broken / "gpu_busy_percent", "250\n");
  FakeGpuSysfs::write(broken / "hwmon" / "hwmon0" / "temp1_input", "hot\n");
  FakeGpuSysfs::write(broken / "hwmon" / "hwmon0" / "temp1_crit", "12abc\n");
  FakeGpuSysfs::write(broken / "hwmon" / "hwmon0" / "power1_average", std::string(5000, '7'));
  FakeGpuSysfs::write(broken / "hwmon" / "hwmon0" / "power1_input", "0x10\n");
  // Not cards, or no GPU of ours: a connector and a render node of the cards above, NVIDIA's card (NVML
  // reports it), a virtual machine's display adapter and a card whose vendor cannot be read.
  sysfs.add_entry("card0-DP-1", "0000:00:02.0", "0x8086");
  sysfs.add_entry("renderD128", "0000:03:00.0", "0x1002");
  const fs::path nvidia = sysfs.add_entry("card3", "0000:06:00.0", "0x10de");
  FakeGpuSysfs::write(nvidia / "mem_info_vram_used", "1024\n");
  sysfs.add_entry("card4", "0000:00:01.0", "0x1af4");
  sysfs.add_entry("card5", "0000:07:00.0", "AMD");

  TempDir nothing;
  GpuSampler sampler({sysfs.root(), absent_library(nothing)});
  Json expected_intel = silent_gpu("intel");
  expected_intel["temperatureC"] = 48.0;
  expected_intel["powerW"] = 9.0;
  EXPECT_EQ(gpus_without_index(sampler.sample().to_json()),
            Json::array({expected_intel, kAmdCard, silent_gpu("amd"), silent_gpu("amd")}));
}

// Reading the busy percent or a sensor would wake it, once a second; the memory counters do not.
TEST(GpuSysfs, LeavesASleepingCardAsleep) {
  FakeGpuSysfs sysfs;
  const fs::path device = add_amd_card(sysfs, "card1", "0000:03:00.0");
  FakeGpuSysfs::write(device / "power" / "runtime_status", "suspended\n");

  TempDir nothing;
  GpuSampler sampler({sysfs.root(), absent_library(nothing)});
  Json expected = kAmdCard;
  for (const char* woken : {"utilizationPercent", "temperatureC", "powerW", "slowdownTemperatureC"})
    expected[woken] = nullptr;
  EXPECT_EQ(gpus_without_index(sampler.sample().to_json()), Json::array({expected}));
}

bool has_rfc3339_utc_shape(const std::string& text) {
  const std::string shape = "dddd-dd-ddTdd:dd:dd.dddZ";
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return false;
  }
  return true;
}

TEST(GpuSysfs, AMachineWithoutGpusAnswersAnEmptyList) {
  TempDir empty_root;
  GpuSampler sampler({empty_root.path(), absent_library(empty_root)});
  const auto before = std::chrono::system_clock::now();
  const auto snapshot = sampler.sample();
  const auto after = std::chrono::system_clock::now();
  EXPECT_TRUE(snapshot.gpus.empty());
  EXPECT_GE(snapshot.sampled_at, before);
  EXPECT_LE(snapshot.sampled_at, after);
  const Json answer = snapshot.to_json();
  EXPECT_EQ(answer.at("gpus"), Json::array());
  EXPECT_TRUE(has_rfc3339_utc_shape(answer.at("sampledAt").get<std::string>())) << answer;
}

TEST(Rfc3339, IsUtcWithMilliseconds) {
  using namespace std::chrono;
  const auto when =
      sys_days{year{2026} / December / 16} + hours{16} + minutes{11} + seconds{7} + milliseconds{45};
  EXPECT_EQ(rfc3339_utc(when), "2026-12-16T16:11:07.045Z");
  EXPECT_EQ(rfc3339_utc(sys_days{year{1999} / January / 1}), "1999-01-01T00:00:00.000Z");
}

// How often the stand-in was initialised and shut down, read from the loaded library itself.
class NvmlStubCalls {
 public:
  NvmlStubCalls() : library_(::dlopen(ORVANE_NVML_STUB, RTLD_NOW | RTLD_LOCAL)) {
    if (library_ == nullptr) throw std::runtime_error(::dlerror());
    init_calls_ = reinterpret_cast<int (*)()>(::dlsym(library_, "orvane_nvml_stub_init_calls"));
    shutdown_calls_ = reinterpret_cast<int (*)()>(::dlsym(library_, "orvane_nvml_stub_shutdown_calls"));
    init_before_ = init_calls_();
    shutdown_before_ = shutdown_calls_();
  }
  ~NvmlStubCalls() { ::dlclose(library_); }
  NvmlStubCalls(const NvmlStubCalls&) = delete;
  NvmlStubCalls& operator=(const NvmlStubCalls&) = delete;

  int inits() const { return init_calls_() - init_before_; }
  int shutdowns() const { return shutdown_calls_() - shutdown_before_; }

 private:
  void* library_;
  int (*init_calls_)() = nullptr;
  int (*shutdown_calls_)() = nullptr;
  int init_before_ = 0;
  int shutdown_before_ = 0;
};

class GpuNvmlTest : public ::testing::Test {
 protected:
  Json sample_gpus(GpuSampler& sampler) { return gpus_without_index(sampler.sample().to_json()); }

  ScopedEnv clean_{{"ORVANE_NVML_STUB_GPUS", std::nullopt}, {"ORVANE_NVML_STUB_FAIL", std::nullopt}};
  NvmlStubCalls stub_;
  TempDir no_cards_;
  GpuSources sources_{no_cards_.path(), ORVANE_NVML_STUB};
};

TEST_F(GpuNvmlTest, OneGpuReportsEveryMemberFromOneSessionShutDownAtTheEnd) {
  {
    GpuSampler sampler(sources_);
    EXPECT_EQ(stub_.inits(), 0) << "the library is loaded at the first sample, not before";
    EXPECT_EQ(sample_gpus(sampler), Json::array({stub_nvidia_gpu(0)}));
    EXPECT_EQ(sample_gpus(sampler), Json::array({stub_nvidia_gpu(0)}));
    EXPECT_EQ(stub_.inits(), 1);
    EXPECT_EQ(stub_.shutdowns(), 0);
  }
  EXPECT_EQ(stub_.shutdowns(), 1);
}

TEST_F(GpuNvmlTest, TwoGpusComeBeforeTheDrmCards) {
  FakeGpuSysfs sysfs;
  add_amd_card(sysfs, "card0", "0000:03:00.0");
  ScopedEnv two{{"ORVANE_NVML_STUB_GPUS", "2"}};
  GpuSampler sampler({sysfs.root(), ORVANE_NVML_STUB});
  EXPECT_EQ(sample_gpus(sampler), Json::array({stub_nvidia_gpu(0), stub_nvidia_gpu(1), kAmdCard}));
}

TEST_F(GpuNvmlTest, AFailingCallEmptiesWhatItWouldHaveReported) {
  ScopedEnv two{{"ORVANE_NVML_STUB_GPUS", "2"}};
  GpuSampler sampler(sources_);
  {
    ScopedEnv fail{{"ORVANE_NVML_STUB_FAIL", "nvmlDeviceGetPowerUsage:1"}};
    Json expected = Json::array({stub_nvidia_gpu(0), stub_nvidia_gpu(1)});
    expected[1]["powerW"] = nullptr;
    EXPECT_EQ(sample_gpus(sampler), expected);
  }
  {
    // A GPU the library counts but does not hand out is still listed.
    ScopedEnv fail{{"ORVANE_NVML_STUB_FAIL", "nvmlDeviceGetHandleByIndex_v2:0"}};
    EXPECT_EQ(sample_gpus(sampler), Json::array({silent_gpu("nvidia"), stub_nvidia_gpu(1)}));
  }
  {
    ScopedEnv fail{{"ORVANE_NVML_STUB_FAIL", "nvmlDeviceGetCount_v2"}};
    EXPECT_EQ(sample_gpus(sampler), Json::array());
  }
  EXPECT_EQ(sample_gpus(sampler), Json::array({stub_nvidia_gpu(0), stub_nvidia_gpu(1)}));
  EXPECT_EQ(stub_.inits(), 1);
}

TEST_F(GpuNvmlTest, ALibraryThatDoesNotInitialiseIsAskedOnceAndGivesNoGpu) {
  ScopedEnv fail{{"ORVANE_NVML_STUB_FAIL", "nvmlInit_v2"}};
  {
    GpuSampler sampler(sources_);
    EXPECT_EQ(sample_gpus(sampler), Json::array());
    EXPECT_EQ(sample_gpus(sampler), Json::array());
  }
  EXPECT_EQ(stub_.inits(), 1);
  EXPECT_EQ(stub_.shutdowns(), 0);
}

TEST_F(GpuNvmlTest, AnAbsentLibraryOrOneWithoutNvmlGivesNoGpu) {
  for (const std::string& library : {absent_library(no_cards_), std::string("libm.so.6")}) {
    GpuSampler sampler({no_cards_.path(), library});
    EXPECT_EQ(sample_gpus(sampler), Json::array()) << library;
  }
}

// The member names config/protocol.json describes for one GPU.
std::vector<std::string> described_gpu_members() {
  std::ifstream file(std::string(ORVANE_SOURCE_DIR) + "/config/protocol.json");
  std::stringstream text;
  text << file.rdbuf();
  const Json description = Json::parse(text.str());
  std::vector<std::string> names;
  for (const auto& [name, shape] : description.at("types").at("GpuReading").at("properties").items())
    names.push_back(name);
  return names;
}

TEST(GpuSnapshotCommand, AnswersTheDescribedReadingFromTheGpuLane) {
  FakeGpuSysfs sysfs;
  add_amd_card(sysfs, "card1", "0000:03:00.0");
  // What a development run points the app at; read when the rows are made.
  const ScopedEnv env{{"ORVANE_SYSFS_ROOT", sysfs.root().string()},
                      {"ORVANE_NVML_LIBRARY", ORVANE_NVML_STUB},
                      {"ORVANE_NVML_STUB_GPUS", "1"},
                      {"ORVANE_NVML_STUB_FAIL", std::nullopt}};
  const NvmlStubCalls stub;
  {
    Lanes lanes;
    const CommandTable table(telemetry::telemetry_command_rows(), lanes);
    ASSERT_EQ(table.rows().size(), 1u);
    EXPECT_EQ(table.rows()[0].lane, kGpuLane);

    struct Reply {
      CommandReply reply;
      std::thread::id thread;
    };
    std::promise<Reply> promise;
    table.dispatch("system_gpu_snapshot", nullptr, Answer([&promise](CommandReply reply) {
                     promise.set_value({std::move(reply), std::this_thread::get_id()});
                   }));
    const Reply answered = promise.get_future().get();
    EXPECT_NE(answered.thread, std::this_thread::get_id());
    ASSERT_TRUE(answered.reply.ok) << answered.reply.body;

    const Json answer = Json::parse(answered.reply.body);
    std::vector<std::string> keys;
    for (const auto& [key, value] : answer.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"sampledAt", "gpus"}));
    EXPECT_TRUE(has_rfc3339_utc_shape(answer.at("sampledAt").get<std::string>())) << answer;
    ASSERT_EQ(answer.at("gpus").size(), 2u);
    for (const Json& gpu : answer.at("gpus")) {
      std::vector<std::string> members;
      for (const auto& [key, value] : gpu.items()) members.push_back(key);
      EXPECT_EQ(members, described_gpu_members());
    }
    EXPECT_EQ(gpus_without_index(answer), Json::array({stub_nvidia_gpu(0), kAmdCard}));
    lanes.wait_idle();
  }
  // The session ended with the table and its lanes.
  EXPECT_EQ(stub.inits(), 1);
  EXPECT_EQ(stub.shutdowns(), 1);
}

// Keeps the desktop notices it is given, as the window shell would show them.
class KeptNotices final : public NoticeSink {
 public:
  void notify(const DesktopNotice& notice) override { kept.push_back(notice); }
  std::vector<DesktopNotice> kept;
};

TEST(GpuTemperatureAlertCommand, TellsTheDesktopInTheCurrentLanguageAndRefusesWhatIsNoTemperature) {
  const NoPaths paths;
  EventQueue events;
  KeptNotices notices;
  const AppServices app(paths, events, &notices);
  Lanes lanes;
  const CommandTable table(telemetry::gpu_alert_rows(app), lanes);
  ASSERT_EQ(table.rows().size(), 1u);
  EXPECT_EQ(table.rows()[0].lane, kMainLoop);

  // The row runs inline: its answer is there when dispatch returns.
  const auto call = [&table](const char* args) {
    const Json parsed = Json::parse(args);
    std::optional<CommandReply> answered;
    table.dispatch("system_notify_gpu_temperature", &parsed,
                   Answer([&answered](CommandReply reply) { answered = std::move(reply); }));
    EXPECT_TRUE(answered.has_value()) << args;
    return answered.value_or(CommandReply{});
  };
  const char* hot = R"({"alert":{"gpuName":"NVIDIA GeForce RTX 4090","temperatureC":91.6,"thresholdC":90}})";
  CommandReply reply = call(hot);
  EXPECT_TRUE(reply.ok) << reply.body;
  EXPECT_EQ(reply.body, "null");
  set_text_language(Language::kEnglish);
  reply = call(R"({"alert":{"gpuName":"AMD Radeon 780M","temperatureC":100,"thresholdC":100}})");
  set_text_language(Language::kChinese);
  EXPECT_TRUE(reply.ok) << reply.body;

  ASSERT_EQ(notices.kept.size(), 2u);
  EXPECT_EQ(notices.kept[0].title, "GPU 温度过高");
  EXPECT_EQ(notices.kept[0].body,
            "NVIDIA GeForce RTX 4090 的温度已达 92 °C，不低于其降频温度 90 "
            "°C，会降频以降温。请检查机器的散热与通风。");
  EXPECT_FALSE(notices.kept[0].only_when_unattended);
  EXPECT_EQ(notices.kept[1].title, "GPU running hot");
  EXPECT_EQ(notices.kept[1].body,
            "AMD Radeon 780M is at 100 °C, at or above 100 °C, where it slows down to cool off. Check the "
            "machine's cooling and airflow.");

  const std::string refused = "invalid args `alert` for command `system_notify_gpu_temperature`: ";
  const struct {
    const char* args;
    const char* reason;
  } refusals[] = {
      {R"({"alert":{"gpuName":"gpu","temperatureC":"hot","thresholdC":90}})",
       "invalid type: string \"hot\", expected a temperature in °C"},
      {R"({"alert":{"gpuName":"gpu","temperatureC":1e9,"thresholdC":90}})",
       "invalid value: `1000000000.0`, expected a temperature in °C"},
      {R"({"alert":{"gpuName":"gpu","temperatureC":95}})", "missing field `thresholdC`"},
  };
  for (const auto& refusal : refusals) {
    reply = call(refusal.args);
    EXPECT_FALSE(reply.ok) << refusal.args;
    EXPECT_EQ(reply.body, refused + refusal.reason) << refusal.args;
  }
  EXPECT_EQ(notices.kept.size(), 2u);
}

}  // namespace
}  // namespace orvane
