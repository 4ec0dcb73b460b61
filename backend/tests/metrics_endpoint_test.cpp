// The window's metrics endpoint (`system_metrics_endpoint`) through the real command table in
// provider-harness, with the simulated agent and the tests' stand-in for NVIDIA's library.
#include <gtest/gtest.h>

#include <string>

#include "harness_client.h"
#include "metrics_scrape.h"

namespace orvane {
namespace {

using testing::Harness;
using testing::loopback_get;
using testing::poll_until;
using testing::sample_value;
using testing::TempDir;

Json endpoint_request(const Json& address) { return Json{{"address", address}}; }

TEST(MetricsEndpointCommand, ServesTheWindowsNodeUntilTurnedOffAndSaysWhyAnAddressCannotBeServed) {
  TempDir data, no_sysfs;
  Harness harness({"--data-dir", data.path().string()},
                  {testing::simulator_env(), "LC_ALL=en_US.UTF-8", "LANGUAGE",
                   std::string("ORVANE_NVML_LIBRARY=") + ORVANE_NVML_STUB, "ORVANE_NVML_STUB_GPUS=2",
                   "ORVANE_NVML_STUB_FAIL", "ORVANE_SYSFS_ROOT=" + no_sysfs.path().string()});
  EXPECT_EQ(harness.err("system_metrics_endpoint", endpoint_request("localhost:9464")),
            "\"localhost:9464\" is not an address to listen on: write an IPv4 address, a colon and a port, "
            "such as 127.0.0.1:9464");

  const Json on = harness.ok("system_metrics_endpoint", endpoint_request("127.0.0.1:0"));
  const std::string address = on["address"];
  ASSERT_TRUE(address.starts_with("127.0.0.1:")) << on;
  const int port = testing::port_of(address);
  ASSERT_GT(port, 0);
  // Asked again for the same address, it goes on serving there.
  EXPECT_EQ(harness.ok("system_metrics_endpoint", endpoint_request("127.0.0.1:0")), on);

  // The window's own agent, with tasks, is what the figures tell of; the second GPU's too.
  harness.ok("provider_start",
             testing::start_request({"start", "--supervisor-control-path", "provider-agent-control.json"},
                                    {{"KESTRUNE_SIM_FAST", "1"}, {"KESTRUNE_SIM_TASKS", "1"}}));
  const std::string second_gpu = R"({gpu="1",name="Stub GPU 1",vendor="nvidia"})";
  auto figures =
      poll_until([&] { return loopback_get(port, "/metrics"); },
                 [&](const std::string& text) {
                   return sample_value(text, "orvane_tasks_settled_total").value_or(0) >= 1 &&
                          sample_value(text, "orvane_gpu_vram_used_bytes" + second_gpu).has_value();
                 });
  ASSERT_TRUE(figures);
  EXPECT_EQ(sample_value(*figures, "orvane_node_up"), 1.0) << *figures;
  EXPECT_EQ(sample_value(*figures, "orvane_gpu_vram_used_bytes" + second_gpu), 2147483648.0) << *figures;
  EXPECT_EQ(sample_value(*figures, "orvane_gpu_utilization_ratio" + second_gpu), 0.4);

  harness.ok("provider_stop", testing::stop_request("provider-agent-control.json"));
  ASSERT_GE(harness.wait_type("exited"), 0);
  figures = poll_until([&] { return loopback_get(port, "/metrics"); },
                       [](const std::string& text) { return sample_value(text, "orvane_node_up") == 0.0; });
  ASSERT_TRUE(figures);
  EXPECT_EQ(sample_value(*figures, "orvane_node_up"), 0.0);
  EXPECT_EQ(sample_value(*figures, R"(orvane_node_state{state="stopped"})"), 1.0) << *figures;
  EXPECT_EQ(sample_value(*figures, "orvane_agent_crashes_total"), 0.0);

  // Another address in use: nothing is served, and the answer says why.
  {
    TempDir other_data;
    Harness other({"--data-dir", other_data.path().string()}, {"LC_ALL=en_US.UTF-8", "LANGUAGE"});
    EXPECT_EQ(other.err("system_metrics_endpoint", endpoint_request(address)),
              "could not serve metrics on " + address + ": the port is in use by another program");
  }

  EXPECT_EQ(harness.ok("system_metrics_endpoint", endpoint_request(nullptr)), Json({{"address", nullptr}}));
  EXPECT_FALSE(loopback_get(port, "/metrics"));
}

}  // namespace
}  // namespace orvane
