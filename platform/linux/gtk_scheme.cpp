// The host's own scheme: each page and file of the embedded front end, with
// the page's content security policy as a header. Nothing outside the
// table is served.

#include "base/diagnostics.h"
#include "platform/linux/gtk_desktop.h"

namespace tolvane::platform::gtk {

namespace {

// WebKit calls serve_page for each request under the scheme that register_page_scheme has set on
// the web context. The address is reduced to an asset path, the serve_file hook supplies the
// content, and the reply goes back as a memory stream with headers. The options are reached
// through the pointer given at registration, so they must outlive the context's use of it.
void serve_page(WebKitURISchemeRequest* request, gpointer data) {
    const auto* options = static_cast<const DesktopHostOptions*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<ServedFile> file;
    if (auto path = asset_path_of(uri ? uri : "")) {
        report_failure("serving " + *path, [&] {
            if (options->serve_file) file = options->serve_file(*path);
        });
    }
    // An address without an asset path, an unset hook and a hook without a file all end here, so
    // the request is finished in each case.
    if (!file) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s", uri ? uri : "");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const gsize size = file->body.size();
    // g_bytes_new copies the body, because WebKit may read the stream after this function has
    // returned and `file` is gone.
    GBytes* bytes = g_bytes_new(file->body.data(), size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    // Keeps the bare type: "text/html; charset=utf-8" gives "text/html". Without a semicolon, find
    // returns npos and the whole text stays. The Content-Type header below keeps the parameters.
    const std::string mime = file->media_type.substr(0, file->media_type.find(';'));
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", file->media_type.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    if (!file->content_security_policy.empty()) {
        soup_message_headers_append(headers, "Content-Security-Policy", file->content_security_policy.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}  // namespace

// Must run before the first page loads; make_web_context sees to that by registering before it
// returns the context.
void register_page_scheme(WebKitWebContext* context, const DesktopHostOptions& options) {
    webkit_web_context_register_uri_scheme(context, std::string(kPageScheme).c_str(), &serve_page,
                                           const_cast<DesktopHostOptions*>(&options), nullptr);
    // A secure origin that may load its own module scripts.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kPageScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kPageScheme).c_str());
}

}  // namespace tolvane::platform::gtk
