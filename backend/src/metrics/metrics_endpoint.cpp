#include "metrics/metrics_endpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <prometheus/collectable.h>
#include <prometheus/exposer.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include "core/os_error.h"
#include "core/translation.h"
#include "node_metric_families.h"

namespace orvane::metrics {

namespace {

// How often the GPUs may be sampled at most.
constexpr auto kGpuSampleInterval = std::chrono::seconds(1);

// An address to listen on, taken apart.
struct ListenAddress {
  sockaddr_in socket_address{};
};

std::string not_an_address_text(std::string_view address) {
  return fill(tr("\"%s\" is not an address to listen on: write an IPv4 address, a colon and a port, such as "
                 "127.0.0.1:9464"),
              {address});
}

// Only IPv4: the system's civetweb, which serves the endpoint, is built without IPv6.
Result<ListenAddress> parse_address(std::string_view address) {
  const std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return make_error(not_an_address_text(address));
  const std::string host(address.substr(0, colon));
  const std::string_view port_text = address.substr(colon + 1);
  unsigned port = 0;
  const auto [end, problem] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (port_text.empty() || problem != std::errc() || end != port_text.data() + port_text.size() ||
      port > 65535)
    return make_error(not_an_address_text(address));
  ListenAddress parsed;
  // inet_pton takes only the dotted quad: no host names, no shortened forms.
  if (::inet_pton(AF_INET, host.c_str(), &parsed.socket_address.sin_addr) != 1)
    return make_error(not_an_address_text(address));
  parsed.socket_address.sin_family = AF_INET;
  parsed.socket_address.sin_port = htons(static_cast<std::uint16_t>(port));
  return parsed;
}

std::string cannot_listen_text(std::string_view address, int error_number) {
  std::string reason;
  switch (error_number) {
    case EADDRINUSE:
      reason = tr("the port is in use by another program");
      break;
    case EADDRNOTAVAIL:
      reason = tr("the address is not one of this machine's");
      break;
    case EACCES:
      reason = tr("only the administrator may use a port below 1024");
      break;
    default:
      reason = os_error_text(error_number);
  }
  return fill(tr("could not serve metrics on %s: %s"), {address, reason});
}

// Tries the address as civetweb will take it, so that a failure says why: civetweb itself only says that
// it could not start. 0 when it could be listened on.
int listen_error(const ListenAddress& address) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  const int on = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  int error = 0;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address.socket_address), sizeof address.socket_address) !=
          0 ||
      ::listen(fd, 1) != 0)
    error = errno;
  ::close(fd);
  return error;
}

// Whether a GPU reading is under way, and when the last one was asked for.
struct GpuRefreshState {
  std::atomic<bool> sampling{false};
  std::atomic<std::chrono::steady_clock::rep> last_asked{0};
};

// Asks for a new GPU reading when none is under way and the last is a second old. Never waits.
void refresh_gpus(const GpuSampleRequest& sample_gpus, const std::shared_ptr<NodeMetrics>& metrics,
                  const std::shared_ptr<GpuRefreshState>& state) {
  // Whoever sets the flag alone looks at the time and asks, so two scrapes at once ask once.
  if (state->sampling.exchange(true)) return;
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  const auto last = state->last_asked.load();
  if (last != 0 && now - last < std::chrono::steady_clock::duration(kGpuSampleInterval).count()) {
    state->sampling = false;
    return;
  }
  state->last_asked = now;
  try {
    sample_gpus([metrics, state](const telemetry::GpuSnapshot& snapshot) {
      metrics->set_gpus(snapshot);
      state->sampling = false;
    });
  } catch (...) {
    state->sampling = false;
    throw;
  }
}

// Collected ahead of the node's figures on every scrape: asks for the next GPU reading and adds nothing.
class GpuRefresh final : public prometheus::Collectable {
 public:
  GpuRefresh(GpuSampleRequest sample_gpus, std::shared_ptr<NodeMetrics> metrics)
      : sample_gpus_(std::move(sample_gpus)), metrics_(std::move(metrics)) {}

  // Civetweb's threads, any number at once.
  std::vector<prometheus::MetricFamily> Collect() const override {
    refresh_gpus(sample_gpus_, metrics_, state_);
    return {};
  }

 private:
  GpuSampleRequest sample_gpus_;
  std::shared_ptr<NodeMetrics> metrics_;
  std::shared_ptr<GpuRefreshState> state_ = std::make_shared<GpuRefreshState>();
};

}  // namespace

struct MetricsEndpoint::Parts {
  // Held for the exposer, which keeps only weak references; it is declared last, so it stops first.
  std::shared_ptr<NodeMetrics> metrics;
  std::shared_ptr<prometheus::Collectable> gpu_refresh;
  std::unique_ptr<prometheus::Exposer> exposer;
};

Result<void> check_metrics_address(std::string_view address) {
  auto parsed = parse_address(address);
  if (!parsed) return make_error(parsed.error());
  return {};
}

Result<std::unique_ptr<MetricsEndpoint>> MetricsEndpoint::serve(std::string_view address,
                                                                const std::shared_ptr<NodeMetrics>& metrics,
                                                                GpuSampleRequest sample_gpus) {
  auto parsed = parse_address(address);
  if (!parsed) return make_error(parsed.error());
  if (const int error = listen_error(*parsed); error != 0)
    return make_error(cannot_listen_text(address, error));
  auto parts = std::make_unique<Parts>();
  parts->metrics = metrics;
  try {
    // Two threads: a scrape never waits for anything but the figures' atomics.
    parts->exposer = std::make_unique<prometheus::Exposer>(
        std::vector<std::string>{"listening_ports", std::string(address), "num_threads", "2"});
  } catch (const std::exception& failure) {
    return make_error(fill(tr("could not serve metrics on %s: %s"), {address, failure.what()}));
  }
  if (sample_gpus) {
    parts->gpu_refresh = std::make_shared<GpuRefresh>(std::move(sample_gpus), metrics);
    parts->exposer->RegisterCollectable(parts->gpu_refresh);
    // A first reading, so the first scrape has one.
    (void)parts->gpu_refresh->Collect();
  }
  parts->exposer->RegisterCollectable(metrics->families_->registry);
  std::string bound(address);
  const std::vector<int> ports = parts->exposer->GetListeningPorts();
  if (!ports.empty())
    bound = std::string(address.substr(0, address.rfind(':') + 1)) + std::to_string(ports.front());
  return std::unique_ptr<MetricsEndpoint>(new MetricsEndpoint(std::move(parts), std::move(bound)));
}

MetricsEndpoint::MetricsEndpoint(std::unique_ptr<Parts> parts, std::string address)
    : parts_(std::move(parts)), address_(std::move(address)) {}

MetricsEndpoint::~MetricsEndpoint() = default;

}  // namespace orvane::metrics
