#pragma once

#include <glib-object.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>

#include "core/build_variant.h"

// Typed GLib signal connections. A signal is written down once as its emitter's documentation declares it
// (`Signal<Instance, Return, Args...>`); `connect_signal` takes only a handler of exactly that signature
// with a typed user data pointer, so a handler that does not fit fails to compile instead of being cast
// through G_CALLBACK.
namespace orvane::platform {

// A signal of `Instance`: the handler gets the instance, `Args...` and the user data, and returns `Return`.
template <class Instance, class Return, class... Args>
struct Signal {
  const char* name;
};

namespace signal_detail {

// Development builds: the declaration must agree with the signal GLib registered (its parameter count and
// whether it returns a value), or the process ends at once naming the signal.
template <class Return, class... Args>
void check_declaration(gpointer instance, const char* name) {
  if (kDevelopmentChecks) {
    GSignalQuery query{};
    g_signal_query(g_signal_lookup(name, G_OBJECT_TYPE(instance)), &query);
    const bool returns = query.return_type != G_TYPE_NONE;
    if (query.signal_id != 0 && query.n_params == sizeof...(Args) && returns == !std::is_void_v<Return>)
      return;
    std::fprintf(stderr, "signal \"%s\" of %s does not have the declared signature\n", name,
                 G_OBJECT_TYPE_NAME(instance));
    std::fflush(stderr);
    std::abort();
  }
}

template <class Instance, class Return, class... Args>
std::string detailed_name(Signal<Instance, Return, Args...> signal, const std::string& detail) {
  return detail.empty() ? std::string(signal.name) : std::string(signal.name) + "::" + detail;
}

}  // namespace signal_detail

// Main thread. Connects `handler` to `signal` (with `detail`, "name::detail", when given) on `instance`;
// `data` is borrowed and must outlive the connection. Returns the handler id.
template <class Instance, class Return, class... Args, class Data>
gulong connect_signal(Instance* instance, Signal<Instance, Return, Args...> signal,
                      std::type_identity_t<Return (*)(Instance*, Args..., Data*)> handler, Data* data,
                      const std::string& detail = {}) {
  signal_detail::check_declaration<Return, Args...>(instance, signal.name);
  return g_signal_connect_data(instance, signal_detail::detailed_name(signal, detail).c_str(),
                               reinterpret_cast<GCallback>(handler), data, nullptr, G_CONNECT_DEFAULT);
}

// Main thread. As above, but the connection owns `data` and deletes it when it is disconnected (with the
// instance at the latest).
template <class Instance, class Return, class... Args, class Data>
gulong connect_signal(Instance* instance, Signal<Instance, Return, Args...> signal,
                      std::type_identity_t<Return (*)(Instance*, Args..., Data*)> handler,
                      std::unique_ptr<Data> data, const std::string& detail = {}) {
  signal_detail::check_declaration<Return, Args...>(instance, signal.name);
  return g_signal_connect_data(
      instance, signal_detail::detailed_name(signal, detail).c_str(), reinterpret_cast<GCallback>(handler),
      data.release(), [](gpointer owned, GClosure*) { delete static_cast<Data*>(owned); }, G_CONNECT_DEFAULT);
}

}  // namespace orvane::platform
