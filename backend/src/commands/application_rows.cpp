#include "commands/application_rows.h"

#include "agent/provider_rows.h"
#include "core/credential_rows.h"
#include "gateway/gateway_rows.h"
#include "history/history_rows.h"
#include "inference/inference_rows.h"
#include "language_rows.h"
#include "login_item_rows.h"
#include "metrics/metrics_rows.h"
#include "node/node_profile_rows.h"
#include "node/running_node_rows.h"
#include "status_tray_rows.h"
#include "telemetry/gpu_sampler.h"
#include "telemetry/telemetry_rows.h"

namespace orvane {

std::vector<CommandRow> application_command_rows(const CommandServices& services) {
  const PathService* paths = &services.app.paths();
  const agent::AgentSupervisor* supervisor = &services.supervisor;
  const agent::ProviderCommandContext provider{
      services.app, services.supervisor, services.opener, services.one_shot_limits,
      [paths, supervisor] { return node::refuse_start_beside_node_run(*paths, supervisor->processes()); }};
  std::vector<CommandRow> rows = agent::provider_setup_rows(provider);
  for (auto& row : gateway::gateway_command_rows(services.gateway_limits)) rows.push_back(std::move(row));
  for (auto& row : agent::provider_command_rows(provider)) rows.push_back(std::move(row));
  for (auto& row : inference::inference_command_rows()) rows.push_back(std::move(row));
  for (auto& row : credential_command_rows(services.credentials)) rows.push_back(std::move(row));
  for (auto& row : node::node_profile_command_rows(services.app.paths())) rows.push_back(std::move(row));
  for (auto& row : node::running_node_command_rows(services.app, services.supervisor))
    rows.push_back(std::move(row));
  for (auto& row : login_item_command_rows(services.login_item)) rows.push_back(std::move(row));
  for (auto& row : language_command_rows(services.app, services.native_texts)) rows.push_back(std::move(row));
  for (auto& row : status_tray_command_rows(services.status_tray)) rows.push_back(std::move(row));
  // One GPU sampler for the GPU lane's one thread: the snapshot command's, the history's and the metrics
  // endpoint's.
  const std::shared_ptr<telemetry::GpuSampler> gpu_sampler =
      services.gpu_sampler ? services.gpu_sampler : telemetry::make_gpu_lane_sampler();
  for (auto& row : telemetry::telemetry_command_rows(gpu_sampler)) rows.push_back(std::move(row));
  for (auto& row : telemetry::gpu_alert_rows(services.app)) rows.push_back(std::move(row));
  for (auto& row : history::history_command_rows(services.node_history)) rows.push_back(std::move(row));
  auto node_metrics = std::make_shared<metrics::NodeMetrics>();
  services.supervisor.add_activity_listener(node_metrics);
  metrics::GpuSampleRequest sample_gpus;
  if (Lanes* lanes = services.lanes)
    sample_gpus = [lanes, gpu_sampler](std::function<void(const telemetry::GpuSnapshot&)> done) {
      lanes->post(kGpuLane, [gpu_sampler, done = std::move(done)] { done(gpu_sampler->sample()); });
    };
  for (auto& row : metrics::metrics_command_rows(node_metrics, sample_gpus)) rows.push_back(std::move(row));
  return rows;
}

}  // namespace orvane
