// Page requests: exact path lookup in the asset table.
#include "shell/window/page_scheme.h"

namespace quorvel {
namespace {

// Builds the response over a copy of `body` (g_bytes_new copies it), so the string may go out of
// scope after this call. The status, reason and content type are set before the request is
// finished. The local references to the bytes, stream and response are released only after finish
// has taken the response.
void finish(WebKitURISchemeRequest* request, int status, const char* reason, std::string content_type,
            std::string body) {
  auto* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& assets = *static_cast<const AssetTable*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string p = path && *path ? path : "/";
  if (p == "/") p = "/index.html";
  // The asset is looked up only when the full URI lies on the page origin. Anything else,
  // including a path absent from the table, gets the plain-text 404.
  auto asset = is_page_uri(uri ? uri : "") ? serve_asset(assets, p) : std::nullopt;
  if (!asset) return finish(request, 404, "Not Found", "text/plain", "not found\n");
  finish(request, 200, "OK", std::move(asset->content_type), std::move(asset->body));
}

}  // namespace

std::string page_url(std::string_view page) { return std::string(page_origin) + "/" + std::string(page); }

bool is_page_uri(std::string_view uri) {
  if (!uri.starts_with(page_origin)) return false;
  auto rest = uri.substr(page_origin.size());
  return rest.empty() || rest.front() == '/';
}

void register_page_scheme(WebKitWebContext* context, const AssetTable& assets) {
  // The table is passed as user data and only read by serve. No destroy notify is given, so the
  // context never frees it.
  webkit_web_context_register_uri_scheme(context, page_scheme, serve, const_cast<AssetTable*>(&assets), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure, so the page is a secure context; CORS-enabled, so its module script (loaded with
  // the crossorigin attribute) may run.
  webkit_security_manager_register_uri_scheme_as_secure(security, page_scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, page_scheme);
}

}  // namespace quorvel
