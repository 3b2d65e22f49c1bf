// Loading libcurl with dlopen on first use and binding the functions HTTP calls.
#include "platform/curl_library.h"

#include <dlfcn.h>

namespace kaz::http {

namespace {

// Casts the dlsym result to the member's function pointer type; false when the library lacks the
// symbol.
template <typename F>
bool bind(void* lib, const char* name, F& out) {
  out = reinterpret_cast<F>(dlsym(lib, name));
  return out != nullptr;
}

const curl_api* load() {
  static curl_api api{};
  // RTLD_NOW resolves every symbol at load, so a broken library fails here rather than on a later
  // call.
  void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return nullptr;
  bool ok = bind(lib, "curl_global_init", api.global_init) &&
            bind(lib, "curl_easy_init", api.easy_init) &&
            bind(lib, "curl_easy_cleanup", api.easy_cleanup) &&
            bind(lib, "curl_easy_setopt", api.easy_setopt) &&
            bind(lib, "curl_easy_getinfo", api.easy_getinfo) &&
            bind(lib, "curl_easy_perform", api.easy_perform) &&
            bind(lib, "curl_slist_append", api.slist_append) &&
            bind(lib, "curl_slist_free_all", api.slist_free_all);
  // curl_global_init must succeed before any easy handle is made; a failure leaves HTTP without
  // libcurl.
  if (!ok || api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
  return &api;
}

}  // namespace

const curl_api* curl_library() {
  // Initialised once: a failed load stays null, and later calls return it without trying again.
  static const curl_api* api = load();  // tried once
  return api;
}

}  // namespace kaz::http
