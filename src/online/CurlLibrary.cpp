// libcurl is opened when the first request is made, not when the program
// starts: linked in, it and the TLS, Kerberos and LDAP libraries it pulls in
// cost every start about 6 ms and 400 page faults before main, for requests
// that all come later. The functions below stand in for the libcurl
// functions of the same names the program calls and hand each call on to the
// library, opened once. Where it cannot be opened, curl_global_init fails,
// which the request routines report as no HTTP service.
#include <curl/curl.h>

#include <dlfcn.h>

#include <cstdarg>
#include <type_traits>

namespace {

// The libcurl functions the program calls.
#define MUGSMITH_CURL_FUNCTIONS(X)                                                                              \
    X(curl_global_init) X(curl_easy_init) X(curl_easy_setopt) X(curl_easy_getinfo) X(curl_easy_perform)       \
    X(curl_easy_cleanup) X(curl_slist_append) X(curl_slist_free_all) X(curl_url) X(curl_url_cleanup)          \
    X(curl_url_set) X(curl_url_get) X(curl_free)

// One member per function, named and typed as the function it stands for.
// curl.h may define curl_easy_setopt and curl_easy_getinfo as type-checking
// macros too, so calls through those two members put the name in brackets.
struct CurlApi {
#define MUGSMITH_CURL_MEMBER(name) decltype(&::name) name;
    MUGSMITH_CURL_FUNCTIONS(MUGSMITH_CURL_MEMBER)
#undef MUGSMITH_CURL_MEMBER
};

// The library's functions, or null when it is missing or lacks one. Opened
// once (thread-safe static), never closed.
const CurlApi* curlApi() {
    static const CurlApi* const api = []() -> const CurlApi* {
        void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return nullptr;
        static CurlApi loaded;
        bool complete = true;
        const auto bind = [&](auto& fn, const char* name) {
            void* symbol = dlsym(lib, name);
            complete = complete && symbol;
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(symbol);
        };
#define MUGSMITH_CURL_BIND(name) bind(loaded.name, #name);
        MUGSMITH_CURL_FUNCTIONS(MUGSMITH_CURL_BIND)
#undef MUGSMITH_CURL_BIND
        return complete ? &loaded : nullptr;
    }();
    return api;
}

}  // namespace

// Every handle and list comes from the library once curl_global_init has
// succeeded, so the functions that take one find it loaded.

CURLcode curl_global_init(long flags) {
    const CurlApi* api = curlApi();
    return api ? api->curl_global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
    const CurlApi* api = curlApi();
    return api ? api->curl_easy_init() : nullptr;
}

// The option's number tells the type of its one argument, as in libcurl.
CURLcode(curl_easy_setopt)(CURL* curl, CURLoption option, ...) {
    const CurlApi* api = curlApi();
    if (!api) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode rc;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        rc = (api->curl_easy_setopt)(curl, option, va_arg(args, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        rc = (api->curl_easy_setopt)(curl, option, va_arg(args, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        using Callback = void (*)();
        rc = (api->curl_easy_setopt)(curl, option, va_arg(args, Callback));
    } else if (option < CURLOPTTYPE_BLOB) {
        rc = (api->curl_easy_setopt)(curl, option, va_arg(args, curl_off_t));
    } else {
        rc = (api->curl_easy_setopt)(curl, option, va_arg(args, void*));
    }
    va_end(args);
    return rc;
}

// Every piece of information is written through one pointer.
CURLcode(curl_easy_getinfo)(CURL* curl, CURLINFO info, ...) {
    const CurlApi* api = curlApi();
    if (!api) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    void* out = va_arg(args, void*);
    va_end(args);
    return (api->curl_easy_getinfo)(curl, info, out);
}

CURLcode curl_easy_perform(CURL* curl) {
    const CurlApi* api = curlApi();
    return api ? api->curl_easy_perform(curl) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* curl) {
    if (const CurlApi* api = curlApi()) api->curl_easy_cleanup(curl);
}

curl_slist* curl_slist_append(curl_slist* list, const char* line) {
    const CurlApi* api = curlApi();
    return api ? api->curl_slist_append(list, line) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    if (const CurlApi* api = curlApi()) api->curl_slist_free_all(list);
}

CURLU* curl_url() {
    const CurlApi* api = curlApi();
    return api ? api->curl_url() : nullptr;
}

void curl_url_cleanup(CURLU* url) {
    if (const CurlApi* api = curlApi()) api->curl_url_cleanup(url);
}

CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* content, unsigned int flags) {
    const CurlApi* api = curlApi();
    return api ? api->curl_url_set(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** content, unsigned int flags) {
    const CurlApi* api = curlApi();
    return api ? api->curl_url_get(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

void curl_free(void* p) {
    if (const CurlApi* api = curlApi()) api->curl_free(p);
}
