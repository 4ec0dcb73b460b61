#pragma once

#include <memory>

#include "core/app_services.h"
#include "core/credential_store.h"
#include "core/process_inspector.h"
#include "core/service_notifier.h"
#include "core/url_opener.h"

// The desktop platform's services that the headless core and its tools need (no window involved). Each
// platform directory (linux/, later macos/) implements these factories and those of single_instance.h; the
// window backend implements shell/window_shell.h.
namespace orvane::platform {

// Any thread. Application data, resource and executable directories of this platform.
std::unique_ptr<PathService> create_path_service();

// Any thread. The operating system's credential store. Creating it never touches the store; every call
// reaches it anew.
std::unique_ptr<CredentialStore> create_credential_store();

// Any thread.
std::unique_ptr<UrlOpener> create_url_opener();

// Any thread.
std::unique_ptr<ProcessInspector> create_process_inspector();

// Any thread. The service manager that started this process, read from the environment once; one whose
// every call does nothing when no manager waits for word from it.
std::unique_ptr<ServiceNotifier> create_service_notifier();

}  // namespace orvane::platform
