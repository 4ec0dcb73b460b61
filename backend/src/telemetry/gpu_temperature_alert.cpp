/*
 * Decodes the GPU temperature alert the page sends and turns it into a translated desktop notice.
 * The decoder reads three required members and checks both temperatures with as_celsius. The
 * notice fills a translated template with the name and the rounded degrees.
 */
#include "gpu_temperature_alert.h"

#include <cmath>
#include <string>

#include "core/decode.h"
#include "core/translation.h"

namespace orvane::telemetry {
namespace {

// Degrees a sensor can read: anything outside is not a temperature.
constexpr double kColdest = -273.15;
constexpr double kHottest = 1000;

// A non-number fails with the decoder's type error. A number that is NaN, infinite or outside
// kColdest..kHottest fails with its JSON text in the message: -273.15 and 1000 pass, 1001 fails.
Result<double> as_celsius(const Json& value) {
  if (!value.is_number()) return make_error(decode::invalid_type(value, "a temperature in °C"));
  const auto celsius = value.get<double>();
  if (!std::isfinite(celsius) || celsius < kColdest || celsius > kHottest)
    return make_error("invalid value: `" + value.dump() + "`, expected a temperature in °C");
  return celsius;
}

// lround rounds halves away from zero, so 84.5 shows as "85" and 84.4 as "84".
std::string whole_degrees(double celsius) { return std::to_string(std::lround(celsius)); }

}  // namespace

Result<GpuTemperatureAlert> decode_gpu_temperature_alert(const Json& value) {
  return decode::read_record<GpuTemperatureAlert>(
      value, "GpuTemperatureAlert", [](decode::MemberReader& reader, GpuTemperatureAlert& alert) {
        reader.required("gpuName", alert.gpu_name, decode::as_string);
        reader.required("temperatureC", alert.temperature_c, as_celsius);
        reader.required("thresholdC", alert.threshold_c, as_celsius);
      });
}

DesktopNotice gpu_temperature_notice(const GpuTemperatureAlert& alert) {
  DesktopNotice notice;
  notice.title = tr("GPU running hot");
  notice.body =
      fill(tr("%s is at %s °C, at or above %s °C, where it slows down to cool off. Check the machine's "
              "cooling and airflow."),
           {alert.gpu_name, whole_degrees(alert.temperature_c), whole_degrees(alert.threshold_c)});
  return notice;
}

}  // namespace orvane::telemetry
