#include "web_context.h"

#include <memory>
#include <string>

#include "shell/assets.h"
#include "shell/content_policy.h"

namespace orvane::platform {
namespace {

// Every request on the private scheme is answered from the embedded asset table, never from disk.
void serve_packaged_page(WebKitURISchemeRequest* request, gpointer data) {
  const auto* context = static_cast<const shell::AppContext*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = shell::serve_asset(path != nullptr ? path : "/", context->assets);
  if (!served) {
    ErrorHandle error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  const gsize size = served->body.size();
  auto body = std::make_unique<std::string>(std::move(served->body));
  const char* data_start = body->data();
  BytesHandle bytes(g_bytes_new_with_free_func(
      data_start, size, [](gpointer owned) { delete static_cast<std::string*>(owned); }, body.release()));
  GObjectHandle<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectHandle<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_content_type(response.get(), served->media_type.c_str());
  // The page's own fetches read the type from the headers; the policy holds for every document served.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", served->media_type.c_str());
  const std::string policy(shell::kContentSecurityPolicy);
  soup_message_headers_replace(headers, "Content-Security-Policy", policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

GObjectHandle<WebKitWebContext> create_web_context(const shell::AppContext& context,
                                                   const Result<std::string>& data_dir) {
  GObjectHandle<WebKitWebsiteDataManager> manager;
  if (data_dir) {
    const std::string data = *data_dir + "/webview";
    const std::string cache = std::string(g_get_user_cache_dir()) + "/" + context.app_identifier + "/webview";
    manager.reset(webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                                  cache.c_str(), nullptr));
  } else {
    manager.reset(webkit_website_data_manager_new_ephemeral());
  }
  GObjectHandle<WebKitWebContext> web_context(
      webkit_web_context_new_with_website_data_manager(manager.get()));
  // One local page: nothing to gain from page and resource caches.
  webkit_web_context_set_cache_model(web_context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  webkit_web_context_register_uri_scheme(web_context.get(), context.scheme.c_str(), serve_packaged_page,
                                         const_cast<shell::AppContext*>(&context), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, context.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, context.scheme.c_str());
  return web_context;
}

}  // namespace orvane::platform
